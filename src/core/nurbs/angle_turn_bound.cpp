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

const Frame* frame_of(const Surface& s) noexcept
{
    if (const auto* k = s.as<Surface::Cylinder>()) return &k->frame;
    if (const auto* k = s.as<Surface::Cone>()) return &k->frame;
    if (const auto* k = s.as<Surface::Sphere>()) return &k->frame;
    if (const auto* k = s.as<Surface::Torus>()) return &k->frame;
    return nullptr;
}

}  // namespace

std::optional<AngleTurnBound> analytic_u_turn(const Surface& surface, std::span<const double> vs)
{
    const Frame* f = frame_of(surface);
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
