/*
 * Cuts the part [a, b] out of a rational cubic Bezier segment by de Casteljau splits on weighted
 * points, where blending is linear, and divides the weights out at the end.
 */
#include "brep_model/trimmed_brep/rational_cubic_subsegment.h"

#include <array>
#include <cmath>

#include "core/numeric.h"

namespace morvalden {
namespace {

struct Homogeneous {
    Vec3 q;  // w p
    double w = 0.0;
};

using Polygon = std::array<Homogeneous, 4>;

Homogeneous lerp(const Homogeneous& a, const Homogeneous& b, double t) noexcept
{
    return {a.q * (1.0 - t) + b.q * t, a.w * (1.0 - t) + b.w * t};
}

// The left ([0, t]) or right ([t, 1]) part of the control polygon.
Polygon split(const Polygon& c, double t, bool keep_right) noexcept
{
    const Homogeneous a1 = lerp(c[0], c[1], t), b1 = lerp(c[1], c[2], t), c1 = lerp(c[2], c[3], t);
    const Homogeneous a2 = lerp(a1, b1, t), b2 = lerp(b1, c1, t);
    const Homogeneous m = lerp(a2, b2, t);
    if (keep_right) return {m, b2, c1, c[3]};
    return {c[0], a1, a2, m};
}

// A weight near zero would blow up the division, so q is returned undivided.
Vec3 cartesian(const Homogeneous& h) noexcept { return std::fabs(h.w) > 1e-12 ? h.q / h.w : h.q; }

}  // namespace

CubicBezierSegment rational_cubic_subsegment(const CubicBezierSegment& s, double a, double b) noexcept
{
    a = clamp_value(a, 0.0, 1.0);
    b = clamp_value(b, 0.0, 1.0);
    Polygon c{Homogeneous{s.p0 * s.w0, s.w0}, Homogeneous{s.p1 * s.w1, s.w1}, Homogeneous{s.p2 * s.w2, s.w2},
              Homogeneous{s.p3 * s.w3, s.w3}};
    if (a > 0.0) c = split(c, a, true);
    // With a at 1 the polygon has already collapsed onto the end point, and the division below
    // would fail.
    if (1.0 - a > 1e-12) {
        // b is remapped to the remaining [a, 1]: a = 0.25, b = 0.75 gives 2/3. A b below a becomes
        // 0, the single point at a.
        double local = (b - a) / (1.0 - a);
        if (local < 0.0) local = 0.0;
        if (local < 1.0) c = split(c, local, false);
    }
    return {cartesian(c[0]), cartesian(c[1]), cartesian(c[2]), cartesian(c[3]), c[0].w, c[1].w, c[2].w, c[3].w};
}

}  // namespace morvalden
