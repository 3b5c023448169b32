#include "core/nurbs/angle_turn_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvalden {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A point of the line at v is origin + h z + rho (cos u x + sin u y), each
// factor the value the evaluators compute (the sphere's rho and h are
// radius cos v and radius sin v before their rounding, which the error takes).
struct LineTerms {
    double rho = 0.0;
    double h = 0.0;
};

std::optional<LineTerms> line_terms(const Surface& s, double v)
{
    if (const auto* k = s.as<Surface::Cylinder>()) return LineTerms{k->radius, v};
    if (const auto* k = s.as<Surface::Cone>()) return LineTerms{k->radius + v * std::tan(k->semi_angle), v};
    if (const auto* k = s.as<Surface::Sphere>()) return LineTerms{k->radius * std::cos(v), k->radius * std::sin(v)};
    if (const auto* k = s.as<Surface::Torus>()) {
        return LineTerms{k->major_radius + k->minor_radius * std::cos(v), k->minor_radius * std::sin(v)};
    }
    return std::nullopt;
}

// The largest step between neighbours of the list (0 for fewer than two
// values), NaN when a value is not finite.
double largest_step(std::span<const double> list) noexcept
{
    double step = 0.0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (!std::isfinite(list[k])) return std::numeric_limits<double>::quiet_NaN();
        if (k > 0) step = std::max(step, std::fabs(list[k] - list[k - 1]));
    }
    return step;
}

double largest_magnitude(std::span<const double> list) noexcept
{
    double most = 0.0;
    for (const double x : list) most = std::max(most, std::fabs(x));
    return most;
}

// How fast rho changes with v at most, and the sum of the magnitudes of the
// terms that make rho and h at the values of v up to `v_most` in magnitude:
// what the roundings of a point are measured against (the terms' sum, not
// rho itself, which may cancel to nothing).
struct RadialTerms {
    double slope = 0.0;
    double terms = 0.0;
};

std::optional<RadialTerms> radial_terms(const Surface& s, double v_most)
{
    if (const auto* k = s.as<Surface::Cylinder>()) return RadialTerms{0.0, std::fabs(k->radius) + v_most};
    if (const auto* k = s.as<Surface::Cone>()) {
        // The evaluators' tan, the same value on every call.
        const double tan_angle = std::fabs(std::tan(k->semi_angle));
        return RadialTerms{tan_angle, std::fabs(k->radius) + v_most * tan_angle + v_most};
    }
    if (const auto* k = s.as<Surface::Sphere>()) return RadialTerms{std::fabs(k->radius), 2.0 * std::fabs(k->radius)};
    if (const auto* k = s.as<Surface::Torus>()) {
        const double r = std::fabs(k->minor_radius);
        return RadialTerms{r, std::fabs(k->major_radius) + 2.0 * r};
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> analytic_grid_twist_bound(const Surface& surface, std::span<const double> us,
                                                std::span<const double> vs)
{
    const Frame* f = turning_surface_frame(surface);
    if (!f) return std::nullopt;
    const double step_u = largest_step(us), step_v = largest_step(vs);
    const std::optional<RadialTerms> terms = radial_terms(surface, largest_magnitude(vs));
    if (!terms || !std::isfinite(step_u) || !std::isfinite(step_v)) return std::nullopt;
    const Vec3 x = f->x_axis, y = f->y_axis;
    // |radial(u') - radial(u)|^2 = dc^2 |x|^2 + 2 dc ds x.y + ds^2 |y|^2 with
    // dc^2 + ds^2 = 4 sin^2((u' - u) / 2), at most min(|u' - u|, 2)^2.
    const double gram = std::max(dot(x, x), dot(y, y)) + std::fabs(dot(x, y));
    const double radial_step = std::min(step_u, 2.0) * std::sqrt(gram);
    const double twist = terms->slope * step_v * radial_step;
    // Each point within 64 epsilons of the magnitude of its terms (as
    // analytic_u_turn takes it), the two sums and the difference within 4
    // more: 512 is far above the 4 x 64 + 4 they add up to.
    const double magnitude = length(f->origin) + terms->terms * (length(x) + length(y) + length(f->z_axis));
    const double bound = (twist + 512.0 * kEps * magnitude) * (1.0 + 1e-9);
    if (!std::isfinite(bound)) return std::nullopt;
    return bound;
}

std::optional<AngleTurnBound> analytic_v_turn(const Surface& surface, std::span<const double> us)
{
    // The circle's radius, and the sum of the terms' magnitudes (see radial_terms).
    double circle = 0.0, terms = 0.0;
    if (const auto* k = surface.as<Surface::Sphere>()) {
        circle = std::fabs(k->radius);
        terms = 2.0 * circle;
    } else if (const auto* k = surface.as<Surface::Torus>()) {
        circle = std::fabs(k->minor_radius);
        terms = std::fabs(k->major_radius) + 2.0 * circle;
    } else {
        return std::nullopt;
    }
    for (const double u : us) {
        if (!std::isfinite(u)) return std::nullopt;
    }
    const Frame& f = *turning_surface_frame(surface);
    const Vec3 x = f.x_axis, y = f.y_axis, z = f.z_axis;
    const double xx = dot(x, x);
    if (!(xx > 0.0) || !std::isfinite(xx)) return std::nullopt;
    // The ideal y axis as analytic_u_turn takes it, and the ideal z axis:
    // square to both, as long as x, on the side of z. The line at u is then
    // the spine's point plus a circle in the plane of cos u x + sin u (ideal
    // y) and ideal z, which turns rigidly; the real axes move its points by
    // at most the circle's radius times |y - ideal y| + |z - ideal z|.
    const Vec3 w = y - (dot(y, x) / xx) * x;
    const double lw = length(w);
    if (!(lw > 0.0) || !std::isfinite(lw)) return std::nullopt;
    const double lx = std::sqrt(xx), ly = length(y), lz = length(z);
    const Vec3 ideal_y = w * (lx / lw);
    const Vec3 across = cross(x, ideal_y);
    const double la = length(across);
    if (!(la > 0.0) || !std::isfinite(la)) return std::nullopt;
    const Vec3 ideal_z = across * ((dot(across, z) < 0.0 ? -lx : lx) / la);
    const double skew = (length(y - ideal_y) + length(z - ideal_z)) * (1.0 + 1e-9) + 1e-13 * (lx + ly + lz);
    const double magnitude = length(f.origin) + terms * (lx + ly + lz);
    // The roundings of a point as analytic_u_turn takes them.
    AngleTurnBound bound{circle * lx * (1.0 + 1e-9), circle * skew * (1.0 + 1e-9) + 64.0 * kEps * magnitude};
    bound.size = (magnitude + bound.error) * (1.0 + 1e-9);
    if (!std::isfinite(bound.speed) || !std::isfinite(bound.error) || !std::isfinite(bound.size)) return std::nullopt;
    return bound;
}

std::optional<AngleTurnBound> analytic_u_turn(const Surface& surface, std::span<const double> vs)
{
    const Frame* f = turning_surface_frame(surface);
    if (!f) return std::nullopt;
    const Vec3 x = f->x_axis, y = f->y_axis;
    const double xx = dot(x, x);
    if (!(xx > 0.0) || !std::isfinite(xx)) return std::nullopt;
    // The ideal y axis: y without its part along x, scaled to the length of
    // x. The circles of P' are swept by x and that axis.
    const Vec3 w = y - (dot(y, x) / xx) * x;
    const double lw = length(w);
    if (!(lw > 0.0) || !std::isfinite(lw)) return std::nullopt;
    const double lx = std::sqrt(xx), ly = length(y), lz = length(f->z_axis);
    const Vec3 ideal_y = w * (lx / lw);
    // |y - ideal y|, with room for the rounding of its own computation.
    const double skew = length(y - ideal_y) * (1.0 + 1e-9) + 1e-13 * (lx + ly);
    const double axes = lx + ly + lz;
    double rho_max = 0.0, magnitude_max = 0.0;
    for (const double v : vs) {
        const std::optional<LineTerms> t = line_terms(surface, v);
        if (!t) return std::nullopt;
        const double rho = std::fabs(t->rho), h = std::fabs(t->h);
        rho_max = std::max(rho_max, rho);
        magnitude_max = std::max(magnitude_max, length(f->origin) + (rho + h) * axes);
    }
    // The evaluators take a handful of roundings, each within half an ulp of
    // a term no larger than the magnitude, and the sine and cosine of u within
    // an ulp: 64 epsilons of the magnitude is far above their sum.
    AngleTurnBound bound{rho_max * lx * (1.0 + 1e-9), rho_max * skew * (1.0 + 1e-9) + 64.0 * kEps * magnitude_max};
    // |P'| is within the magnitude, which bounds the axes' terms and the origin.
    bound.size = (magnitude_max + bound.error) * (1.0 + 1e-9);
    if (!std::isfinite(bound.speed) || !std::isfinite(bound.error) || !std::isfinite(bound.size)) return std::nullopt;
    return bound;
}

}  // namespace morvalden
