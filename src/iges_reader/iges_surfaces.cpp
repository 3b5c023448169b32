/*
 * Builds core surfaces from IGES entities and carries points and domain borders into their
 * parameter space. iges_underlying_surface picks a builder by entity type, and the builders report
 * failure as an empty optional. A revolution also keeps its sampled generatrix and the profile
 * derived from it, because project_to_revolution searches the profile for v and then measures the
 * angle from the generatrix. Planes need only their frame for the same task.
 */
#include "iges_reader/iges_surfaces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "iges_reader/iges_curves.h"

namespace morvalden {
namespace {

double norm(Vec2 v) noexcept { return std::sqrt(dot(v, v)); }

// The four parameters are read as a x + b y + c z = d. For (0, 0, 2, 6) the length m is 2, the
// normal is (0, 0, 1) and the origin is (0, 0, 3).
std::optional<IgesSurface> plane_surface(const IgesEntity& e)
{
    const std::optional<double> a = iges_real_parameter(e, 0), b = iges_real_parameter(e, 1),
                                c = iges_real_parameter(e, 2), d = iges_real_parameter(e, 3);
    if (!a || !b || !c || !d) return std::nullopt;
    const Vec3 abc{*a, *b, *c};
    const double m = length(abc);
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!(m > 1e-30)) return std::nullopt;
    const Vec3 n = abc / m;
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Takes the coordinate axis along which the normal is smallest, so the cross product below
    // stays well away from zero. The normal (0, 0, 1) picks (1, 0, 0), with the tie between x and
    // y going to x.
    const Vec3 h = ax <= ay && ax <= az ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    const Vec3 x_direction = cross(n, h);
    const double x_length = length(x_direction);
    if (!(x_length > 1e-30)) return std::nullopt;
    Frame frame;
    frame.x_axis = x_direction / x_length;
    frame.y_axis = cross(n, frame.x_axis);
    frame.z_axis = n;
    // Dividing d by the same m that scaled the normal keeps the plane where it was; the origin
    // becomes its point nearest the model origin.
    frame.origin = n * (*d / m);
    return IgesSurface{Surface{Surface::Plane{frame}}};
}

std::optional<std::vector<Vec3>> pointed_polyline(const IgesFile& file, const IgesEntity& e, std::uint64_t k,
                                                  const IgesConversionSettings& settings)
{
    const std::optional<std::uint64_t> at = iges_pointer_parameter(file, e, k);
    if (!at) return std::nullopt;
    return iges_curve_polyline(file, file.entities[static_cast<std::size_t>(*at)], settings);
}

std::optional<IgesSurface> revolution_surface(const IgesFile& file, const IgesEntity& e,
                                              const IgesConversionSettings& settings)
{
    const std::optional<std::vector<Vec3>> axis = pointed_polyline(file, e, 0, settings);
    if (!axis || axis->empty()) return std::nullopt;
    const Vec3 origin = axis->front();
    // Only the first and last points of the axis curve count, and their order sets the sense of
    // rotation. An axis that closes on itself has no direction and is refused.
    const Vec3 along = axis->back() - origin;
    const double along_length = length(along);
    if (!(along_length > 1e-30)) return std::nullopt;
    const Vec3 direction = along / along_length;

    if (e.parameters.size() < 2) return std::nullopt;
    std::optional<std::vector<Vec3>> generatrix = pointed_polyline(file, e, 1, settings);
    if (!generatrix || generatrix->size() < 2) return std::nullopt;
    // Angles that are missing or not numeric fall back to a full turn, 0 to 2 pi.
    const double start = iges_real_parameter(e, 2).value_or(0.0);
    const double terminate = iges_real_parameter(e, 3).value_or(2.0 * std::numbers::pi);

    std::vector<double> parameters;
    parameters.reserve(generatrix->size());
    double total = 0.0;
    parameters.push_back(0.0);
    for (std::size_t i = 1; i < generatrix->size(); ++i) {
        total += distance((*generatrix)[i - 1], (*generatrix)[i]);
        parameters.push_back(total);
    }
    // Guards the division below. Segments of length 3 and 1 give the parameters 0, 0.75 and 1.
    if (!(total > 1e-12)) return std::nullopt;
    for (double& p : parameters) p /= total;

    std::vector<Vec2> profile;
    profile.reserve(generatrix->size());
    for (const Vec3& p : *generatrix) {
        const Vec3 offset = p - origin;
        const double axial = dot(offset, direction);
        // What remains of the offset without its axial part is the distance from the axis. About
        // the z axis through the origin, (3, 4, 5) becomes (5, 5).
        profile.push_back({axial, length(offset - direction * axial)});
    }

    Surface::Revolution r;
    // The sampled curve takes copies, because the same two vectors are moved into the result
    // further down.
    r.profile = Curve::Sampled{*generatrix, parameters};
    r.axis_origin = origin;
    r.axis_direction = direction;
    const auto [c0, c1] = curve_domain(r.profile);
    r.curve_range = {c0, c1};
    // Both ranges are equal, so the surface's angular parameter is the rotation angle itself.
    r.angle_parameter_range = {start, terminate};
    r.angle_range = {start, terminate};
    r.swapped = false;
    IgesRevolution out{std::move(*generatrix), std::move(parameters), std::move(profile), Surface{std::move(r)},
                       origin, direction};
    return IgesSurface{std::move(out)};
}

// Finds v by bringing the point to its (axial, radial) pair and taking the nearest place on the
// profile, then u as the angle from the generatrix point at v to the given point.
std::optional<Vec2> project_to_revolution(const IgesRevolution& r, Vec3 point)
{
    const std::vector<Vec2>& q = r.profile;
    if (q.size() < 2) return std::nullopt;
    double total = 0.0;
    for (std::size_t k = 0; k + 1 < q.size(); ++k) total += norm(q[k + 1] - q[k]);
    if (!(total > 1e-12)) return std::nullopt;

    const Vec3 offset = point - r.axis_origin;
    const double a = dot(offset, r.axis_direction);
    const Vec3 rho = offset - r.axis_direction * a;
    const double radius = length(rho);
    const Vec2 target{a, radius};

    double best = std::numeric_limits<double>::infinity();
    double best_w = 0.0;
    bool found = false;
    double before = 0.0;
    for (std::size_t k = 0; k + 1 < q.size(); ++k) {
        const Vec2 d = q[k + 1] - q[k];
        const double e = norm(d);
        // The foot of the perpendicular is clamped to the segment; a segment of almost no length
        // uses its start, which avoids dividing by zero.
        const double f = e > 1e-12 ? std::clamp(dot(target - q[k], d) / (e * e), 0.0, 1.0) : 0.0;
        const double gap = norm(target - (q[k] + d * f));
        // The strict comparison keeps the earliest segment when two are equally near.
        if (!found || gap < best) {
            found = true;
            best = gap;
            // The position is the profile length up to the foot over the total. With segments of 3
            // and 1 and a foot halfway along the second, it is 3.5 / 4 = 0.875.
            best_w = (before + e * f) / total;
        }
        before += e;
    }
    const double w = std::clamp(best_w, 0.0, 1.0);

    // The generatrix point at w, by linear interpolation along its parameters.
    Vec3 g = r.generatrix_points.back();
    for (std::size_t i = 0; i + 1 < r.generatrix_points.size() && i + 1 < r.generatrix_parameters.size(); ++i) {
        const double t0 = r.generatrix_parameters[i], t1 = r.generatrix_parameters[i + 1];
        // Skips to the first span whose end reaches w; if none does, g stays the last point.
        if (!(t1 >= w)) continue;
        const double f = t1 - t0 > 1e-12 ? (w - t0) / (t1 - t0) : 0.0;
        g = r.generatrix_points[i] + (r.generatrix_points[i + 1] - r.generatrix_points[i]) * f;
        break;
    }
    const Vec3 g_offset = g - r.axis_origin;
    const Vec3 phi = g_offset - r.axis_direction * dot(g_offset, r.axis_direction);
    const double phi_length = length(phi);
    // A generatrix point on the axis has no direction to measure the angle from.
    if (!(phi_length > 1e-30)) return std::nullopt;
    double u = 0.0;
    if (radius > 1e-30) {
        const Vec3 rho_hat = rho / radius, phi_hat = phi / phi_length;
        // The minus sign undoes the order of the cross product, so u grows right-handed about the
        // axis. With the axis on z, the generatrix on x and the point on y, atan2 gives -pi/2 and
        // u is pi/2.
        u = -std::atan2(dot(r.axis_direction, cross(rho_hat, phi_hat)), dot(rho_hat, phi_hat));
    }
    return Vec2{u, w};
}

}  // namespace

bool iges_nurbs_surface_is_consistent(const NurbsSurface& surface) noexcept { return nurbs_surface_is_valid(surface); }

std::optional<NurbsSurface> iges_bspline_surface(const IgesEntity& entity)
{
    if (entity.parameters.size() < 4) return std::nullopt;
    const std::optional<std::int64_t> k1 = iges_integer_parameter(entity, 0), k2 = iges_integer_parameter(entity, 1),
                                      m1 = iges_integer_parameter(entity, 2), m2 = iges_integer_parameter(entity, 3);
    if (!k1 || !k2 || !m1 || !m2 || *k1 < 0 || *k2 < 0 || *m1 < 1 || *m2 < 1) return std::nullopt;
    const auto count_u = static_cast<std::uint64_t>(*k1) + 1, count_v = static_cast<std::uint64_t>(*k2) + 1;
    std::uint64_t points = 0, coordinates = 0;
    // Checked multiplication keeps huge counts from wrapping to small ones that would pass the run
    // reads below.
    if (__builtin_mul_overflow(count_u, count_v, &points) || __builtin_mul_overflow(points, 3, &coordinates))
        return std::nullopt;
    // Each sum stays below 2^64: the counts and degrees are below 2^63.
    std::uint64_t cursor = 9;
    std::optional<std::vector<double>> knots_u = read_iges_real_run(entity, cursor, count_u + static_cast<std::uint64_t>(*m1) + 1);
    if (!knots_u) return std::nullopt;
    std::optional<std::vector<double>> knots_v = read_iges_real_run(entity, cursor, count_v + static_cast<std::uint64_t>(*m2) + 1);
    if (!knots_v) return std::nullopt;
    const std::optional<std::vector<double>> file_weights = read_iges_real_run(entity, cursor, points);
    if (!file_weights) return std::nullopt;
    const std::optional<std::vector<double>> file_coordinates = read_iges_real_run(entity, cursor, coordinates);
    if (!file_coordinates) return std::nullopt;

    // The file runs u fastest (entry j (K1 + 1) + i holds point (i, j)); the
    // surface keeps rows along u (point (i, j) at i count_v + j).
    std::vector<Vec3> control_points(static_cast<std::size_t>(points));
    std::vector<double> weights(static_cast<std::size_t>(points));
    for (std::uint64_t j = 0; j < count_v; ++j) {
        for (std::uint64_t i = 0; i < count_u; ++i) {
            // With 4 points along u and 2 along v, point (1, 1) moves from entry 5 to entry 3, and
            // its coordinates come from 15 to 17.
            const std::size_t from = static_cast<std::size_t>(j * count_u + i);
            const std::size_t to = static_cast<std::size_t>(i * count_v + j);
            weights[to] = (*file_weights)[from];
            control_points[to] = {(*file_coordinates)[3 * from], (*file_coordinates)[3 * from + 1],
                                  (*file_coordinates)[3 * from + 2]};
        }
    }
    NurbsSurface s = nurbs_surface_new(static_cast<std::uint64_t>(*m1), static_cast<std::uint64_t>(*m2), count_u, count_v,
                                       std::move(control_points), std::move(weights), std::move(*knots_u),
                                       std::move(*knots_v));
    if (!iges_nurbs_surface_is_consistent(s)) return std::nullopt;
    return s;
}

std::optional<IgesSurface> iges_underlying_surface(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings)
{
    switch (entity.entity_type) {
    case 108: return plane_surface(entity);
    case 120: return revolution_surface(file, entity, settings);
    case 128: {
        std::optional<NurbsSurface> s = iges_bspline_surface(entity);
        if (!s) return std::nullopt;
        return IgesSurface{Surface{std::move(*s)}};
    }
    default: return std::nullopt;
    }
}

std::optional<Vec2> project_point_to_iges_surface(const IgesSurface& surface, Vec3 point)
{
    if (const auto* r = std::get_if<IgesRevolution>(&surface.kind)) return project_to_revolution(*r, point);
    if (const auto* plane = std::get<Surface>(surface.kind).as<Surface::Plane>()) {
        const Vec3 d = point - plane->frame.origin;
        // The frame's axes are perpendicular unit vectors, so the two dot products are the
        // coordinates in the plane.
        return Vec2{dot(d, plane->frame.x_axis), dot(d, plane->frame.y_axis)};
    }
    return std::nullopt;
}

std::optional<std::vector<Vec2>> iges_surface_domain_loop(const IgesSurface& surface)
{
    const Surface& s = surface.surface();
    if (std::holds_alternative<Surface>(surface.kind) && s.as<Surface::Plane>()) return std::nullopt;
    const SurfaceDomain d = surface_domain(s);
    const Vec2 corners[4] = {{d.u0, d.v0}, {d.u1, d.v0}, {d.u1, d.v1}, {d.u0, d.v1}};
    std::vector<Vec2> loop;
    loop.reserve(96);
    for (int side = 0; side < 4; ++side) {
        const Vec2 a = corners[side], b = corners[(side + 1) % 4];
        // k / 24 stops short of 1, so each corner is added once, by the side that starts there.
        for (int k = 0; k < 24; ++k) loop.push_back(a + (b - a) * (k / 24.0));
    }
    return loop;
}

}  // namespace morvalden
