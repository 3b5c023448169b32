/*
 * Evaluates points, domains and breakpoints for every kind in the Surface variant. Single points
 * and domains are dispatched by std::visit to PointVisitor and DomainVisitor, while the row
 * functions first pick out the kinds whose curve point can be computed once and then fall back to
 * single evaluation. Revolutions are split into a profile point and a turn so that both paths run
 * the same arithmetic. The `swapped` flag decides which of u and v is the angle, and evaluation,
 * domain, breakpoints and sharing must all read it the same way.
 */
#include "core/nurbs/surface.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>

#include "core/error.h"
#include "core/nurbs/frame_coordinates.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

// The profile point of a surface of revolution at its curve coordinate c.
Vec3 revolution_profile_point(const Surface::Revolution& s, double c)
{
    const double c0 = s.curve_range[0], c1 = s.curve_range[1];
    // An empty curve range maps to the start of the profile instead of dividing by zero. Otherwise
    // the map is linear and unclamped: range [2, 6] and c = 3 give 0.25, a quarter of the way
    // through the profile's domain.
    const double fc = c1 - c0 != 0.0 ? (c - c0) / (c1 - c0) : 0.0;
    // A NURBS profile whose knots cannot hold its domain evaluates to its first
    // control point whatever the parameter, so any domain serves here.
    const auto [d0, d1] = try_curve_domain(s.profile).value_or(std::pair{0.0, 1.0});
    return evaluate_curve_point(s.profile, d0 + (d1 - d0) * fc);
}

// The profile point q turned about the axis to the angle coordinate a.
Vec3 revolution_turned(const Surface::Revolution& s, double a, Vec3 q)
{
    const double s0 = s.angle_parameter_range[0], s1 = s.angle_parameter_range[1];
    const double theta0 = s.angle_range[0], theta1 = s.angle_range[1];
    // A NaN difference is "not 0" and propagates, as a NaN range should.
    const double fa = s1 - s0 != 0.0 ? (a - s0) / (s1 - s0) : 0.0;
    // Linear and unclamped too: parameter range [0, 1] onto angles [0, pi] turns a = 0.5 into pi /
    // 2.
    const double theta = theta0 + (theta1 - theta0) * fa;
    const Vec3 axis = s.axis_direction;
    const Vec3 offset = q - s.axis_origin;
    // Splits the offset into h along the axis and w across it; only w turns. This is a pure
    // rotation only if axis_direction has unit length, as it is not normalised here. About z, a
    // quarter turn takes x to y.
    const double h = dot(offset, axis);
    const Vec3 w = offset - h * axis;
    const SineCosine turn = sine_cosine(theta);
    return s.axis_origin + h * axis + turn.cos * w + turn.sin * cross(axis, w);
}

Vec3 revolution_point(const Surface::Revolution& s, double u, double v)
{
    const double a = s.swapped ? v : u;
    const double c = s.swapped ? u : v;
    return revolution_turned(s, a, revolution_profile_point(s, c));
}

// std::visit needs an overload for each alternative of Surface::Kind, so a kind added there does
// not compile until it is handled here and in DomainVisitor.
struct PointVisitor {
    double u;
    double v;

    Vec3 operator()(const Surface::Plane& s) const noexcept { return frame_point(s.frame, u, v, 0.0); }
    Vec3 operator()(const Surface::Cylinder& s) const noexcept
    {
        return s.frame.origin + s.radius * radial(s.frame, u) + v * s.frame.z_axis;
    }
    Vec3 operator()(const Surface::Cone& s) const noexcept
    {
        // The radius varies with height: radius 1 and semi_angle pi / 4 give 3 at v = 2 and the
        // apex at v = -1. Below the apex it is negative and points to the opposite side.
        return s.frame.origin + (s.radius + v * std::tan(s.semi_angle)) * radial(s.frame, u) + v * s.frame.z_axis;
    }
    Vec3 operator()(const Surface::Sphere& s) const noexcept
    {
        // v is the latitude: 0 on the equator, pi / 2 at the pole along z_axis, where u no longer
        // matters beyond rounding.
        const SineCosine a = sine_cosine(v);
        return s.frame.origin + s.radius * (a.cos * radial(s.frame, u) + a.sin * s.frame.z_axis);
    }
    Vec3 operator()(const Surface::Torus& s) const noexcept
    {
        const SineCosine a = sine_cosine(v);
        // v = 0 lies on the outer rim at major_radius + minor_radius, v = pi on the inner one at
        // their difference.
        return s.frame.origin + (s.major_radius + s.minor_radius * a.cos) * radial(s.frame, u) +
               s.minor_radius * a.sin * s.frame.z_axis;
    }
    Vec3 operator()(const Surface::Nurbs& s) const { return evaluate_nurbs_surface(s, u, v); }
    Vec3 operator()(const Surface::Revolution& s) const { return revolution_point(s, u, v); }
    Vec3 operator()(const Surface::Extrusion& s) const
    {
        return evaluate_curve_point(s.profile, u) + v * s.direction;
    }
    Vec3 operator()(const Surface::Sum& s) const
    {
        // Sums run left to right, offset and first curve before the second; the row functions keep
        // this grouping because another could change the last bits.
        return s.offset + evaluate_curve_point(s.first, u) + evaluate_curve_point(s.second, v);
    }
};

struct DomainVisitor {
    // Planes, and heights of cylinders and cones, have no natural end, so [0, 1] is a nominal
    // range; PointVisitor does not clamp these kinds to it.
    SurfaceDomain operator()(const Surface::Plane&) const { return {0.0, 1.0, 0.0, 1.0}; }
    SurfaceDomain operator()(const Surface::Cylinder&) const { return {-kPi, kPi, 0.0, 1.0}; }
    SurfaceDomain operator()(const Surface::Cone&) const { return {-kPi, kPi, 0.0, 1.0}; }
    SurfaceDomain operator()(const Surface::Sphere&) const { return {-kPi, kPi, -kPi / 2.0, kPi / 2.0}; }
    SurfaceDomain operator()(const Surface::Torus&) const { return {-kPi, kPi, -kPi, kPi}; }
    SurfaceDomain operator()(const Surface::Nurbs& s) const
    {
        // The checks come before the knots are indexed by degree and count below.
        check_index(s.degree_u, s.knots_u.size(), "NURBS surface u knots (degree)");
        check_index(s.count_u, s.knots_u.size(), "NURBS surface u knots (count)");
        check_index(s.degree_v, s.knots_v.size(), "NURBS surface v knots (degree)");
        check_index(s.count_v, s.knots_v.size(), "NURBS surface v knots (count)");
        // The domain runs from knots[degree] to knots[count]: degree 2 with 4 points and knots 0 0
        // 0 1 2 2 2 gives [0, 2].
        return {s.knots_u[s.degree_u], s.knots_u[s.count_u], s.knots_v[s.degree_v], s.knots_v[s.count_v]};
    }
    SurfaceDomain operator()(const Surface::Revolution& s) const
    {
        const auto& curve = s.curve_range;
        const auto& angle = s.angle_parameter_range;
        if (s.swapped) return {curve[0], curve[1], angle[0], angle[1]};
        return {angle[0], angle[1], curve[0], curve[1]};
    }
    SurfaceDomain operator()(const Surface::Extrusion& s) const
    {
        const auto [t0, t1] = curve_domain(s.profile);
        return {t0, t1, 0.0, 1.0};
    }
    SurfaceDomain operator()(const Surface::Sum& s) const
    {
        const auto [u0, u1] = curve_domain(s.first);
        const auto [v0, v1] = curve_domain(s.second);
        return {u0, u1, v0, v1};
    }
};

// The profile's breakpoints mapped from its own domain into the curve range.
std::vector<double> revolution_curve_breakpoints(const Surface::Revolution& s)
{
    std::vector<double> values = curve_breakpoints(s.profile);
    // Only a profile with breakpoints needs its domain (a broken NURBS profile has none).
    if (values.empty()) return values;
    const auto [d0, d1] = curve_domain(s.profile);
    const double c0 = s.curve_range[0], c1 = s.curve_range[1];
    const double span = d1 - d0;
    // From domain [0, 2] to curve range [10, 20], t = 0.5 becomes 12.5. A domain of zero length
    // sends every breakpoint to c0.
    for (double& t : values) t = span == 0.0 ? c0 : (t - d0) / span * (c1 - c0) + c0;
    return values;
}

}  // namespace

std::string_view surface_kind_name(const Surface& s) noexcept
{
    // Names must follow the order of the alternatives in Surface::Kind; the assertion below checks
    // their number, not their order.
    static constexpr std::string_view kNames[] = {"Plane", "Cylinder", "Cone",       "Sphere", "Torus",
                                                  "Nurbs", "Revolution", "Extrusion", "Sum"};
    static_assert(std::size(kNames) == std::variant_size_v<Surface::Kind>);
    const std::size_t kind = s.kind.index();
    // A valueless variant reports variant_npos as its index, which fails this test and yields an
    // empty name.
    return kind < std::size(kNames) ? kNames[kind] : std::string_view{};
}

// The pointer refers into s, so it lasts only while s lives and keeps its kind.
const Frame* turning_surface_frame(const Surface& s) noexcept
{
    if (const auto* k = s.as<Surface::Cylinder>()) return &k->frame;
    if (const auto* k = s.as<Surface::Cone>()) return &k->frame;
    if (const auto* k = s.as<Surface::Sphere>()) return &k->frame;
    if (const auto* k = s.as<Surface::Torus>()) return &k->frame;
    return nullptr;
}

Vec3 evaluate_surface_point(const Surface& s, double u, double v)
{
    // A variant left empty by a failed assignment has no kind to visit.
    if (s.kind.valueless_by_exception()) return {};
    return std::visit(PointVisitor{u, v}, s.kind);
}

void evaluate_surface_points_at_v(const Surface& s, std::span<const double> us, double v, std::span<Vec3> out)
{
    if (const auto* n = s.as<Surface::Nurbs>()) return evaluate_nurbs_surface_at_v(*n, us, v, out);
    const std::size_t count = us.size() < out.size() ? us.size() : out.size();
    if (count == 0) return;
    // The profile point (or the second curve's) depends on v alone: evaluated
    // once, the rest of each point formed as evaluate_surface_point forms it.
    if (const auto* r = s.as<Surface::Revolution>(); r && !r->swapped) {
        const Vec3 q = revolution_profile_point(*r, v);
        for (std::size_t k = 0; k < count; ++k) out[k] = revolution_turned(*r, us[k], q);
        return;
    }
    if (const auto* sum = s.as<Surface::Sum>()) {
        const Vec3 second = evaluate_curve_point(sum->second, v);
        for (std::size_t k = 0; k < count; ++k) out[k] = sum->offset + evaluate_curve_point(sum->first, us[k]) + second;
        return;
    }
    // Swapped revolutions and extrusions also end here, since their profile point changes with u.
    for (std::size_t k = 0; k < count; ++k) out[k] = evaluate_surface_point(s, us[k], v);
}

void evaluate_surface_points_at_u(const Surface& s, double u, std::span<const double> vs, std::span<Vec3> out)
{
    const std::size_t count = vs.size() < out.size() ? vs.size() : out.size();
    if (count == 0) return;
    // The profile point (or the first curve's) depends on u alone.
    if (const auto* e = s.as<Surface::Extrusion>()) {
        const Vec3 q = evaluate_curve_point(e->profile, u);
        for (std::size_t k = 0; k < count; ++k) out[k] = q + vs[k] * e->direction;
        return;
    }
    if (const auto* r = s.as<Surface::Revolution>(); r && r->swapped) {
        const Vec3 q = revolution_profile_point(*r, u);
        for (std::size_t k = 0; k < count; ++k) out[k] = revolution_turned(*r, vs[k], q);
        return;
    }
    if (const auto* sum = s.as<Surface::Sum>()) {
        // The offset may join the first curve's point ahead of the loop because
        // evaluate_surface_point adds those two first as well.
        const Vec3 first = sum->offset + evaluate_curve_point(sum->first, u);
        for (std::size_t k = 0; k < count; ++k) out[k] = first + evaluate_curve_point(sum->second, vs[k]);
        return;
    }
    // NURBS surfaces take this path point by point, unlike in evaluate_surface_points_at_v.
    for (std::size_t k = 0; k < count; ++k) out[k] = evaluate_surface_point(s, u, vs[k]);
}

// Must name the same kinds as the special branches of evaluate_surface_points_at_u; an unswapped
// revolution has its profile along v and shares nothing there.
bool surface_points_share_u(const Surface& s) noexcept
{
    if (const auto* r = s.as<Surface::Revolution>()) return r->swapped;
    return s.as<Surface::Extrusion>() || s.as<Surface::Sum>();
}

SurfaceDomain surface_domain(const Surface& s)
{
    // An empty variant is an error here, whereas evaluate_surface_point answers it with a default
    // Vec3.
    if (s.kind.valueless_by_exception()) fail("surface without a kind");
    return std::visit(DomainVisitor{}, s.kind);
}

std::pair<std::vector<double>, std::vector<double>> surface_breakpoints(const Surface& s)
{
    if (const auto* n = s.as<Surface::Nurbs>()) return nurbs_surface_interior_knots(*n);
    if (const auto* r = s.as<Surface::Revolution>()) {
        std::vector<double> values = revolution_curve_breakpoints(*r);
        // Breakpoints go to the direction the profile runs in; the angle direction has none.
        if (r->swapped) return {std::move(values), {}};
        return {{}, std::move(values)};
    }
    if (const auto* e = s.as<Surface::Extrusion>()) return {curve_breakpoints(e->profile), {}};
    if (const auto* sum = s.as<Surface::Sum>()) return {curve_breakpoints(sum->first), curve_breakpoints(sum->second)};
    // Analytic kinds have no breakpoints, and a valueless variant matches no kind above, so both
    // give two empty lists.
    return {};
}

}  // namespace morvalden
