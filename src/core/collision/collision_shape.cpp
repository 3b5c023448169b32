/*
 * Turns a mesh into a sphere, capsule, cylinder, box or convex hull, falling back on its oriented
 * box. build_collision_shape computes the box first, expresses the positions along the box's axes
 * in a Local, and offers that to the fit functions in turn; the first to return a Fit decides the
 * shape. A fit function compares the mesh's share of the box volume with the primitive's, then
 * bounds how far the positions lie from the primitive's surface. The hull is tried once the fits
 * have declined.
 */
#include "core/collision/collision_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/collision/closed_surface.h"
#include "core/collision/collision_hull.h"
#include "core/collision/oriented_box.h"
#include "core/mesh/mesh_analysis.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kSphereRatio = std::numbers::pi / 6.0;    // sphere volume over its box's
constexpr double kCylinderRatio = std::numbers::pi / 4.0;  // cylinder volume over its box's
constexpr double kBallVolume = 4.0 * std::numbers::pi / 3.0;
// Around the ratios 0.524, 0.785 and 1 this leaves separate windows, about 0.43 to 0.61, 0.70 to
// 0.88 and 0.91 to 1.09, so a mesh passes at most one of the sphere, cylinder and box volume
// tests.
constexpr double kRatioSlack = 0.09;

struct Fit {
    CollisionKind kind;
    double deviation;
    double radius = 0.0;
    double length = 0.0;
    std::uint32_t axis = 0;
};

// The box and the mesh's finite positions in the box's own coordinates.
struct Local {
    // Held by reference: the box must outlive the Local.
    const OrientedBox& box;
    std::vector<Vec3> q;  // per finite position: offsets from the centre along axes 0, 1, 2
    double h[3];
    double volume_ratio;
    double tolerance;
};

double component(Vec3 v, std::uint32_t k) noexcept { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// The first axis whose two other half extents agree within the tolerance.
std::optional<std::uint32_t> round_axis(const Local& l)
{
    // Half extents 3, 1, 1 give axis 0. When the three agree, axis 0 wins as well.
    for (std::uint32_t k = 0; k < 3; ++k) {
        const double a = l.h[(k + 1) % 3], b = l.h[(k + 2) % 3];
        if (std::fabs(a - b) <= l.tolerance) return k;
    }
    return std::nullopt;
}

// Distance from the axis k and the other two coordinates.
double off_axis(Vec3 q, std::uint32_t k) noexcept
{
    const double i = component(q, (k + 1) % 3), j = component(q, (k + 2) % 3);
    return std::sqrt(i * i + j * j);
}

std::optional<Fit> fit_sphere(const Local& l)
{
    // The negated <= turns down a NaN ratio too, and the empty test keeps the mean below from
    // dividing by zero.
    if (!(std::fabs(l.volume_ratio - kSphereRatio) <= kRatioSlack) || l.q.empty()) return std::nullopt;
    double sum = 0.0;
    for (const Vec3 q : l.q) sum += length(q);
    const double r = sum / static_cast<double>(l.q.size());
    double dev = 0.0;
    for (const Vec3 q : l.q) dev = std::max(dev, std::fabs(length(q) - r));
    if (!(dev <= l.tolerance)) return std::nullopt;
    return Fit{CollisionKind::Sphere, dev, r};
}

std::optional<Fit> fit_capsule(const Local& l)
{
    const auto k = round_axis(l);
    if (!k) return std::nullopt;
    const double r = (l.h[(*k + 1) % 3] + l.h[(*k + 2) % 3]) / 2.0;
    // The half extent along the axis includes a cap, so r comes off first: half extents 3, 1, 1
    // give r = 1 and a straight part of 4.
    const double straight = 2.0 * (l.h[*k] - r);
    if (!(straight > l.tolerance)) return std::nullopt;
    const double vb = 8.0 * l.h[0] * l.h[1] * l.h[2];
    const double ratio = (std::numbers::pi * r * r * straight + kBallVolume * r * r * r) / vb;
    if (!(std::fabs(l.volume_ratio - ratio) <= kRatioSlack)) return std::nullopt;
    double dev = 0.0;
    for (const Vec3 q : l.q) {
        const double along = component(q, *k);
        // Zero beside the straight part and the signed overshoot past its ends, so the root below
        // is the distance to the segment between the cap centres.
        const double beyond = along - clamp_value(along, -straight / 2.0, straight / 2.0);
        const double i = component(q, (*k + 1) % 3), j = component(q, (*k + 2) % 3);
        dev = std::max(dev, std::fabs(std::sqrt(beyond * beyond + i * i + j * j) - r));
    }
    if (!(dev <= l.tolerance)) return std::nullopt;
    return Fit{CollisionKind::Capsule, dev, r, straight, *k};
}

std::optional<Fit> fit_cylinder(const Local& l)
{
    if (!(std::fabs(l.volume_ratio - kCylinderRatio) <= kRatioSlack)) return std::nullopt;
    const auto k = round_axis(l);
    if (!k) return std::nullopt;
    const double r = (l.h[(*k + 1) % 3] + l.h[(*k + 2) % 3]) / 2.0;
    double dev = 0.0;
    for (const Vec3 q : l.q) {
        // Both differences are negative inside. With r = 1 the centre of a cap gives 0 and -1 and
        // counts as 0, while a point on the axis at mid-height of a tall cylinder counts as 1.
        const double d_axis = std::fabs(component(q, *k)) - l.h[*k];
        const double d_radius = off_axis(q, *k) - r;
        // A point on or near a cap may lie anywhere inside the radius.
        const double d = std::fabs(d_axis) > l.tolerance ? std::max(d_axis, std::fabs(d_radius))
                                                         : std::max(d_axis, d_radius);
        dev = std::max(dev, d);
    }
    if (!(dev <= l.tolerance)) return std::nullopt;
    return Fit{CollisionKind::Cylinder, dev, r, 2.0 * l.h[*k], *k};
}

std::optional<Fit> fit_box(const Local& l)
{
    if (!(std::fabs(l.volume_ratio - 1.0) <= kRatioSlack)) return std::nullopt;
    double dev = 0.0;
    for (const Vec3 q : l.q) {
        const double out[3] = {std::fabs(q.x) - l.h[0], std::fabs(q.y) - l.h[1], std::fabs(q.z) - l.h[2]};
        // Outside: the largest excess; inside: the distance to the nearest face.
        const double outside = std::max({out[0], out[1], out[2]});
        // With half extents of 1, the point (0.5, 0, 0) gives outside -0.5 and inside 0.5, and
        // (1.2, 0, 0) gives 0.2 and -0.2, so the larger one is the one that applies.
        const double inside = std::min({-out[0], -out[1], -out[2]});
        dev = std::max(dev, std::max(outside, inside));
    }
    if (!(dev <= l.tolerance)) return std::nullopt;
    return Fit{CollisionKind::Box, dev};
}

void set_frame(CollisionShape& shape, const OrientedBox& box)
{
    for (std::size_t k = 0; k < 3; ++k) {
        shape.frame[k * 4 + 0] = box.axes[k].x;
        shape.frame[k * 4 + 1] = box.axes[k].y;
        shape.frame[k * 4 + 2] = box.axes[k].z;
        shape.frame[k * 4 + 3] = 0.0;
    }
    shape.frame[12] = box.centre.x;
    shape.frame[13] = box.centre.y;
    shape.frame[14] = box.centre.z;
    shape.frame[15] = 1.0;
    shape.half_extents = {box.half_extents.x, box.half_extents.y, box.half_extents.z};
}

// The mesh without its infinite and NaN positions. A triangle that used one
// names no vertex afterwards, which leaves the mesh open.
TriangleMesh without_non_finite_positions(const TriangleMesh& mesh)
{
    constexpr std::uint32_t kGone = 0xFFFFFFFF;
    TriangleMesh out;
    std::vector<std::uint32_t> renumbered(mesh.positions.size(), kGone);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        if (!is_finite(mesh.positions[i])) continue;
        renumbered[i] = static_cast<std::uint32_t>(out.positions.size());
        out.positions.push_back(mesh.positions[i]);
    }
    out.indices.reserve(mesh.indices.size());
    // Indices keep their places so that triangles stay grouped in threes. kGone lies past the end
    // of the positions, which makes is_closed_surface return false.
    for (const std::uint32_t v : mesh.indices) out.indices.push_back(v < renumbered.size() ? renumbered[v] : kGone);
    return out;
}

}  // namespace

CollisionShape build_collision_shape(const TriangleMesh& input, std::uint32_t budget)
{
    if (budget == 0) budget = 255;
    // Infinite and NaN positions have no place in an ordering or a fit.
    TriangleMesh compacted;
    const bool all_finite = std::all_of(input.positions.begin(), input.positions.end(), is_finite);
    if (!all_finite) compacted = without_non_finite_positions(input);
    const TriangleMesh& mesh = all_finite ? input : compacted;
    CollisionShape shape;
    const OrientedBox box = principal_oriented_box(mesh);
    // Set before the early returns, so the fallback carries its frame and half extents too.
    set_frame(shape, box);
    const double h[3] = {box.half_extents.x, box.half_extents.y, box.half_extents.z};
    const double box_volume = 8.0 * h[0] * h[1] * h[2];
    if (!(box_volume > 0.0) || mesh.indices.size() < 3) return shape;
    if (!is_closed_surface(mesh)) return shape;

    const double size = 2.0 * (h[0] + h[1] + h[2]);
    // The absolute value admits a mesh wound inside out, which passes the closed test as well.
    // Half extents 3, 1, 1 give size 10 and a tolerance of 0.2.
    Local local{box, {}, {h[0], h[1], h[2]}, std::fabs(mesh_volume(mesh)) / box_volume, 0.02 * size};
    local.q.reserve(mesh.positions.size());
    for (const Vec3 p : mesh.positions) {
        const Vec3 d = p - box.centre;
        local.q.push_back({dot(d, box.axes[0]), dot(d, box.axes[1]), dot(d, box.axes[2])});
    }
    // The order matters where volume windows overlap: a capsule with half extents 3, 1, 1 fills
    // 16.76 / 24 = 0.70 of its box, which the cylinder's volume test would also accept.
    for (const auto fit : {fit_sphere, fit_capsule, fit_cylinder, fit_box}) {
        if (const std::optional<Fit> f = fit(local)) {
            shape.kind = f->kind;
            shape.radius = f->radius;
            shape.length = f->length;
            shape.axis = f->axis;
            shape.fit_error = f->deviation / std::max(size, 1e-30);
            return shape;
        }
    }
    CollisionHull hull = collision_hull(mesh.positions, budget);
    // Without a hull the kind is still OrientedBox, its default.
    if (hull.hull.triangles.empty()) return shape;
    shape.kind = CollisionKind::ConvexHull;
    shape.hull_vertices = std::move(hull.hull.vertices);
    shape.hull_triangles = std::move(hull.hull.triangles);
    shape.fit_error = hull.fit_error;
    return shape;
}

}  // namespace morvalden
