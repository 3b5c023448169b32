#include "core/nurbs/curve_box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace morvalden {
namespace {

double axis(Vec3 v, int k) noexcept { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// P(t) = o + a cos t x + b sin t y: coordinate k turns where
// -a x_k sin t + b y_k cos t = 0, at atan2(b y_k, a x_k) and half a turn on.
void add_conic_turns(Box3& box, const Frame& f, double a, double b, double t0, double t1, auto point)
{
    constexpr double kPi = std::numbers::pi;
    for (int k = 0; k < 3; ++k) {
        const double s = b * axis(f.y_axis, k), c = a * axis(f.x_axis, k);
        if (s == 0.0 && c == 0.0) continue;
        const double base = std::atan2(s, c);
        // Every base + n pi inside [t0, t1]; the range may span many turns
        // only in a broken record, and then two turns show every extreme.
        const double first = std::ceil((t0 - base) / kPi);
        const double last = std::floor((t1 - base) / kPi);
        for (int n = 0; n < 4 && first + n <= last; ++n) box.add(point(base + (first + n) * kPi));
    }
}

// Where coordinate k of a NURBS span turns: the derivative is sampled along
// the span, and each change of its sign is narrowed down by bisection.
void add_nurbs_turns(Box3& box, const NurbsCurve& c, double a, double b)
{
    const int steps = 4 * static_cast<int>(std::min<std::uint64_t>(c.degree, 15) + 1);
    std::array<std::vector<double>, 3> d;
    std::vector<double> ts(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        // The span's own derivative at both ends, not the neighbour's at a kink.
        const double t = i == steps ? b : a + (b - a) * i / steps;
        ts[static_cast<std::size_t>(i)] = t;
        const NurbsCurvePointAndDerivative pd = evaluate_nurbs_curve_derivative(c, t, i == steps);
        box.add(pd.point);
        for (int k = 0; k < 3; ++k) d[static_cast<std::size_t>(k)].push_back(axis(pd.derivative, k));
    }
    for (int k = 0; k < 3; ++k) {
        const std::vector<double>& dk = d[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i + 1 < dk.size(); ++i) {
            if (!(dk[i] < 0.0 && dk[i + 1] > 0.0) && !(dk[i] > 0.0 && dk[i + 1] < 0.0)) continue;
            double lo = ts[i], hi = ts[i + 1];
            const bool rising = dk[i] < 0.0;  // derivative goes from - to + between lo and hi
            for (int iteration = 0; iteration < 80 && lo < hi; ++iteration) {
                const double mid = 0.5 * (lo + hi);
                if (mid <= lo || mid >= hi) break;
                const double dm = axis(evaluate_nurbs_curve_derivative(c, mid).derivative, k);
                if ((dm < 0.0) == rising) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            box.add(evaluate_nurbs_curve(c, lo));
            box.add(evaluate_nurbs_curve(c, hi));
        }
    }
}

Box3 nurbs_box(const NurbsCurve& c, double t0, double t1)
{
    Box3 box;
    const auto domain = nurbs_curve_domain(c);
    if (!domain || !(domain->first <= domain->second)) {
        box.add(evaluate_nurbs_curve(c, t0));
        return box;
    }
    const double a = std::clamp(t0, domain->first, domain->second);
    const double b = std::clamp(t1, domain->first, domain->second);
    box.add(evaluate_nurbs_curve(c, a));
    box.add(evaluate_nurbs_curve(c, b));
    if (!(a < b)) return box;
    double start = a;
    for (double knot : nurbs_curve_interior_knots(c)) {
        if (knot <= a || knot >= b) continue;
        add_nurbs_turns(box, c, start, knot);
        start = knot;
    }
    add_nurbs_turns(box, c, start, b);
    return box;
}

}  // namespace

Box3 curve_box(const Curve& curve, double t0, double t1)
{
    Box3 box;
    if (!std::isfinite(t0) || !std::isfinite(t1)) return box;
    if (t1 < t0) std::swap(t0, t1);
    const Curve& c = *innermost_curve(curve).curve;
    if (const auto* n = c.as<Curve::Nurbs>()) return nurbs_box(*n, t0, t1);
    if (c.as<Curve::Unsupported>()) return box;
    if (c.as<Curve::Sampled>()) {
        for (const Vec3& p : sample_curve_points(c, t0, t1)) box.add(p);
        return box;
    }
    const auto point = [&c](double t) { return evaluate_curve_point(c, t); };
    box.add(point(t0));
    box.add(point(t1));
    if (const auto* k = c.as<Curve::Circle>()) add_conic_turns(box, k->frame, k->radius, k->radius, t0, t1, point);
    if (const auto* e = c.as<Curve::Ellipse>()) add_conic_turns(box, e->frame, e->radius1, e->radius2, t0, t1, point);
    return box;
}

}  // namespace morvalden
