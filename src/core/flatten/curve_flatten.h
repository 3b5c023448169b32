#pragma once
// Adaptive flattening of curves to polylines: a point function sampled on twelve
// equal spans, spans halved breadth-first where the curve leaves the chord by
// more than a tolerance relative to the curve's own size, then Douglas-Peucker.

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/flatten/douglas_peucker.h"
#include "core/flatten/parameter_sample.h"
#include "core/numeric.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/curve_sample_size.h"
#include "core/transform.h"

namespace morvalden {

// One refinement run: passes of halving every span whose ends lie more than tol
// apart and whose middle point leaves the chord's midpoint by more than tol,
// until a pass changes nothing or `pass_limit` passes were made.
template <class PointFunction>
std::vector<ParameterSample> refine_parameter_samples(PointFunction&& f, std::vector<ParameterSample> samples, double tol,
                                                      int pass_limit)
{
    std::vector<ParameterSample> next;
    for (int pass = 1;; ++pass) {
        next.clear();
        next.reserve(samples.size() * 2);
        bool changed = false;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
            const ParameterSample& a = samples[i];
            const ParameterSample& b = samples[i + 1];
            next.push_back(a);
            if (!(length(b.point - a.point) > tol)) continue;
            const double m = (a.t + b.t) * 0.5;
            const Vec3 pm = f(m);
            if (length(pm - (a.point + b.point) * 0.5) > tol) {
                next.push_back({m, pm});
                changed = true;
            }
        }
        if (!samples.empty()) next.push_back(samples.back());
        samples.swap(next);
        if (!changed || pass >= pass_limit) return samples;
    }
}

// Samples of f from t0 to t1 (which may run downwards), refined and thinned;
// the first and last samples are those at t0 and t1.
template <class PointFunction>
std::vector<ParameterSample> flatten_parameter_range(PointFunction&& f, double t0, double t1)
{
    static constexpr double kTwelfths[12] = {0.0 / 12, 1.0 / 12, 2.0 / 12, 3.0 / 12, 4.0 / 12,  5.0 / 12,
                                             6.0 / 12, 7.0 / 12, 8.0 / 12, 9.0 / 12, 10.0 / 12, 11.0 / 12};
    const double span = t1 - t0;
    std::vector<ParameterSample> samples;
    samples.reserve(13);
    for (double k : kTwelfths) samples.push_back({t0 + k * span, {}});
    samples.push_back({t0 + span, {}});

    for (ParameterSample& s : samples) s.point = f(s.t);
    // Every second of the size's nine parameters is usually a twelfth too
    // (0, 3, 6, 9, 12): its point is read back where the parameter is the same
    // to the bit, which gives the same point.
    const auto known = [&samples](int k, double t) -> const Vec3* {
        const ParameterSample& s = samples[static_cast<std::size_t>(3 * k / 2)];
        return k % 2 == 0 && std::bit_cast<std::uint64_t>(s.t) == std::bit_cast<std::uint64_t>(t) ? &s.point : nullptr;
    };
    const double tol = curve_sample_size(f, t0, samples.back().t - t0, known) * 0.001;

    samples = refine_parameter_samples(f, std::move(samples), tol, 8);
    return simplify_parameter_samples(samples, tol);
}

// (angle, point) samples of origin + r1 cos a x + r2 sin a y from a0 to a1.
std::vector<ParameterSample> flatten_ellipse_arc(const Frame& frame, double r1, double r2, double a0, double a1);

// Angles of a and b on the ellipse, the end angle moved so that the sweep runs in
// the given sense: (0, 2 pi] forwards, [-2 pi, 0) backwards; a full turn when a = b.
std::pair<double, double> ellipse_arc_angles(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2);

std::vector<Vec3> ellipse_arc_points_between(const Frame& frame, Vec3 a, Vec3 b, bool forward, double r1, double r2);

// Parameter ranges of a valid NURBS curve from the point a to the point b:
// the whole domain when a = b, two ranges through the seam of a closed curve.
std::vector<std::pair<double, double>> nurbs_range_between_points(const NurbsCurve& c, Vec3 a, Vec3 b, bool forward);

// The polyline of an edge's curve from its start vertex a to its end vertex b.
std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward);

// The nearest parameters (nurbs_curve_closest_parameter) of the two vertices
// on the NURBS curve that flatten_curve searched for them; unset where it did
// not search: other kinds of curve, and vertices that meet, which take the
// whole domain. A reader that asks the same curve about the same points later
// keeps them, as each search runs over the whole curve.
struct VertexParameters {
    std::optional<double> a;
    std::optional<double> b;

    friend bool operator==(const VertexParameters&, const VertexParameters&) = default;
};
// The same polyline, with the parameters found on the way.
std::vector<Vec3> flatten_curve(const Curve& c, Vec3 a, Vec3 b, bool forward, VertexParameters& found);

// Appends the points after C(ta) up to C(tb), halving spans whose middle point
// lies more than tol from the chord segment, to depth 12.
void flatten_curve_span(const Curve& c, int depth, double ta, double tb, double tol, std::vector<Vec3>& out);

}  // namespace morvalden
