#pragma once
// NURBS curves: the record, its validity and domain, and point evaluation.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct NurbsCurve {
    std::vector<Vec3> control_points;
    std::vector<double> weights;  // one per control point
    std::vector<double> knots;    // full, non-decreasing, repeated values written out
    std::uint64_t degree = 0;

    friend bool operator==(const NurbsCurve&, const NurbsCurve&) = default;
};

// Stores the lists unchanged; absent weights become 1.0 per control point.
NurbsCurve nurbs_curve_new(std::uint64_t degree, std::vector<Vec3> control_points,
                           std::optional<std::vector<double>> weights, std::vector<double> knots);

// degree >= 1, n >= degree + 1 points, n weights and n + degree + 1 knots.
bool nurbs_curve_is_valid(const NurbsCurve& c) noexcept;

// (knots[degree], knots[n]) of a valid curve; none for an invalid one.
std::optional<std::pair<double, double>> nurbs_curve_domain(const NurbsCurve& c) noexcept;

// Distinct knot values strictly inside the domain (see interior_knots).
std::vector<double> nurbs_curve_interior_knots(const NurbsCurve& c);

// The curve point at t minus the origin; control points are shifted before
// weighting so that curves far from the origin keep their precision. t is
// clamped into the domain. An invalid record, or one whose domain is inverted
// or not a number, gives its first control point minus the origin (-origin
// without points). Allocates nothing up to degree 15; above that its work
// buffer comes from the heap, so it may throw std::bad_alloc.
Vec3 evaluate_nurbs_curve_relative(const NurbsCurve& c, Vec3 origin, double t);
Vec3 evaluate_nurbs_curve(const NurbsCurve& c, double t);

struct NurbsCurvePointAndDerivative {
    Vec3 point;
    Vec3 derivative;  // dC/dt
};

// The point, bit for bit that of evaluate_nurbs_curve, and the first derivative
// at t, clamped into the domain. At a knot the derivative is the one of the
// span after it, or with from_left of the span before it (they differ at a
// kink). Where evaluate_nurbs_curve falls back, the derivative is zero. Heap
// use as for evaluate_nurbs_curve.
NurbsCurvePointAndDerivative evaluate_nurbs_curve_derivative(const NurbsCurve& c, double t, bool from_left = false);

}  // namespace morvalden
