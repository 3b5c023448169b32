#pragma once
// Rational cubic Bezier segments: the display form of every curve.

#include <vector>

#include "core/vec.h"

namespace morvalden {

// Cartesian control points p0 .. p3 and their weights; homogeneous points are (w p, w).
struct CubicBezierSegment {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
    Vec3 p3;
    double w0 = 1.0;
    double w1 = 1.0;
    double w2 = 1.0;
    double w3 = 1.0;

    friend bool operator==(const CubicBezierSegment&, const CubicBezierSegment&) = default;
};

// The straight segment from a to b (inner points at thirds, weights 1).
CubicBezierSegment straight_cubic_segment(Vec3 a, Vec3 b) noexcept;

// The same segment run backwards.
CubicBezierSegment reversed_cubic_segment(const CubicBezierSegment& s) noexcept;

Vec3 evaluate_cubic_bezier(const CubicBezierSegment& s, double t) noexcept;
CubicBezierSegment cubic_bezier_subsegment(const CubicBezierSegment& s, double t0, double t1) noexcept;
std::vector<Vec3> flatten_cubic_bezier(const CubicBezierSegment& s, double tolerance);
std::vector<CubicBezierSegment> conic_arc_to_cubic_beziers(Vec3 centre, Vec3 x_axis, Vec3 y_axis, double r1, double r2,
                                                          double a0, double a1);

}  // namespace morvalden
