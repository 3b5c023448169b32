#include "parameter_space/analytic_spread_floor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/nurbs/frame_coordinates.h"

namespace morvalden {
namespace {

constexpr double kMargin = 1e-12;

double norm1(Vec3 a) noexcept { return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z); }

// A floor under the largest |(cos w_k - cos w_0) x + (sin w_k - sin w_0) y|
// over the probes, with the exact sines and cosines of the probes: those
// computed stray by an ulp or so, which the margin on the axes' size covers.
double chord_floor(const Frame& f, std::span<const double> probes)
{
    const SineCosine first = sine_cosine(probes[0]);
    const double axes = norm1(f.x_axis) + norm1(f.y_axis);
    double best = 0.0;
    for (std::size_t k = 1; k < probes.size(); ++k) {
        const SineCosine a = sine_cosine(probes[k]);
        const double c = a.cos - first.cos, s = a.sin - first.sin;
        const double n = length(c * f.x_axis + s * f.y_axis) - kMargin * axes;
        if (n > best) best = n;
    }
    return best;
}

// floor: the lines' points apart on the ideal figure; size: how far the
// evaluated points' terms reach, whose rounding comes off it, for both
// points of a pair and the distance between them.
double with_rounding(double floor, double size) noexcept
{
    const double out = (floor - 3.0 * kMargin * size) * (1.0 - kMargin);
    return std::isfinite(out) && out > 0.0 ? out : 0.0;
}

struct CircleLines {
    double rho_floor;  // no circle of the range has a smaller radius
    double rho_size;   // nor a larger one
    double height;     // nor a point further along z
};

// A sphere's lines of fixed v over [t_lo, t_hi], circles of radius R cos t:
// off the poles when the range lies within (-pi/2, pi/2).
std::optional<CircleLines> sphere_circle_lines(const Surface::Sphere& s, double t_lo, double t_hi)
{
    constexpr double kQuarter = 1.5707963267948966;
    if (!(t_lo > -kQuarter && t_hi < kQuarter)) return std::nullopt;
    const double r = std::fabs(s.radius);
    return CircleLines{r * (std::min(std::cos(t_lo), std::cos(t_hi)) - kMargin), r, r};
}

// The lines of fixed v of a cylinder, cone, sphere or torus over [t_lo, t_hi].
std::optional<CircleLines> circle_lines(const Surface& s, double t_lo, double t_hi)
{
    const double t_most = std::max(std::fabs(t_lo), std::fabs(t_hi));
    if (const auto* c = s.as<Surface::Cylinder>()) return CircleLines{std::fabs(c->radius), std::fabs(c->radius), t_most};
    if (const auto* k = s.as<Surface::Cone>()) {
        // The radius r + t tan a is linear in t: off the apex over the range
        // when both ends are on one side of it.
        const double tan_a = std::tan(k->semi_angle);
        const double lo = k->radius + t_lo * tan_a, hi = k->radius + t_hi * tan_a;
        if (!((lo > 0.0 && hi > 0.0) || (lo < 0.0 && hi < 0.0))) return std::nullopt;
        const double size = std::fabs(k->radius) + t_most * std::fabs(tan_a);
        return CircleLines{std::min(std::fabs(lo), std::fabs(hi)) - kMargin * size, size, t_most};
    }
    if (const auto* p = s.as<Surface::Sphere>()) return sphere_circle_lines(*p, t_lo, t_hi);
    if (const auto* t = s.as<Surface::Torus>()) {
        const double size = std::fabs(t->major_radius) + std::fabs(t->minor_radius);
        return CircleLines{t->major_radius - std::fabs(t->minor_radius) - kMargin * size, size,
                           std::fabs(t->minor_radius)};
    }
    return std::nullopt;
}

// A floor under |a radial(t) + b z| / |(a, b)| for every t: radial(t) and z
// are the frame's axes times a matrix of orthonormal columns, so the
// smallest singular value of the frame's axes is one, and that is at least
// 2 |det| / (the sum of the axes' squared lengths), the product of the two
// larger values being at most half that sum.
double frame_floor(const Frame& f) noexcept
{
    const double det = dot(cross(f.x_axis, f.y_axis), f.z_axis);
    const double lengths = length(f.x_axis) * length(f.y_axis) * length(f.z_axis);
    const double squares = length_squared(f.x_axis) + length_squared(f.y_axis) + length_squared(f.z_axis);
    const double out = 2.0 * (std::fabs(det) - kMargin * lengths) / squares * (1.0 - kMargin);
    return std::isfinite(out) && out > 0.0 ? out : 0.0;
}

// The largest |(cos w_k - cos w_0, sin w_k - sin w_0)| over the probes, less
// the margin for the computed sines and cosines.
double turn_floor(std::span<const double> probes) noexcept
{
    const SineCosine first = sine_cosine(probes[0]);
    double best = 0.0;
    for (std::size_t k = 1; k < probes.size(); ++k) {
        const SineCosine a = sine_cosine(probes[k]);
        const double n = std::hypot(a.cos - first.cos, a.sin - first.sin) - kMargin;
        if (n > best) best = n;
    }
    return best;
}

// The lines of fixed u: a cylinder's and cone's are straight, their points
// (w - w0) z and (w - w0) (tan a radial(t) + z) apart; a sphere's and
// torus's are circles, their points R or r times (cos w - cos w0) radial(t)
// + (sin w - sin w0) z apart.
double lines_of_u_floor(const Surface& s, const Frame& f, std::span<const double> probes)
{
    const double axes = norm1(f.x_axis) + norm1(f.y_axis);
    const double origin = norm1(f.origin), up = norm1(f.z_axis);
    double step = 0.0, reach = std::fabs(probes[0]);
    for (std::size_t k = 1; k < probes.size(); ++k) {
        step = std::max(step, std::fabs(probes[k] - probes[0]));
        reach = std::max(reach, std::fabs(probes[k]));
    }
    step *= 1.0 - kMargin;
    if (const auto* c = s.as<Surface::Cylinder>())
        return with_rounding(step * length(f.z_axis), origin + std::fabs(c->radius) * axes + reach * up);
    if (const auto* k = s.as<Surface::Cone>()) {
        const double tan_a = std::fabs(std::tan(k->semi_angle));
        const double size = origin + (std::fabs(k->radius) + reach * tan_a) * axes + reach * up;
        return with_rounding(step * frame_floor(f), size);
    }
    if (const auto* p = s.as<Surface::Sphere>()) {
        const double r = std::fabs(p->radius);
        return with_rounding(r * frame_floor(f) * turn_floor(probes), origin + r * (axes + up));
    }
    if (const auto* t = s.as<Surface::Torus>()) {
        const double r = std::fabs(t->minor_radius);
        const double size = origin + (std::fabs(t->major_radius) + r) * axes + r * up;
        return with_rounding(r * frame_floor(f) * turn_floor(probes), size);
    }
    return 0.0;
}

}  // namespace

double analytic_iso_line_spread_floor(const Surface& surface, bool lines_of_v, std::span<const double> probes,
                                      double t_lo, double t_hi)
{
    const Frame* f = turning_surface_frame(surface);
    if (f == nullptr || probes.size() < 2 || !(t_lo <= t_hi)) return 0.0;
    const double axes = norm1(f->x_axis) + norm1(f->y_axis);
    const double origin = norm1(f->origin), up = norm1(f->z_axis);
    if (lines_of_v) {
        const std::optional<CircleLines> lines = circle_lines(surface, t_lo, t_hi);
        if (!lines || !(lines->rho_floor > 0.0)) return 0.0;
        const double size = origin + lines->rho_size * axes + lines->height * up;
        return with_rounding(lines->rho_floor * chord_floor(*f, probes), size);
    }
    return lines_of_u_floor(surface, *f, probes);
}

}  // namespace morvalden
