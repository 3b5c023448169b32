/*
 * Evaluates points and normals of cylinders, cones, spheres and tori, reusing the trigonometry of
 * angles already met. The constructor picks the surface's frame and works out a cone's constants;
 * after that radial_at and turn_at serve u and v from fixed tables keyed by the exact bits of the
 * angle, and both the single-point methods and the grid fills read through them. The turn table
 * exists for spheres and tori only, so its presence also tells the grid fills whether v is an
 * angle. The cache points into the surface it was given, which must outlive it and keep its shape.
 */
#include "core/nurbs/analytic_angle_cache.h"

#include <bit>
#include <cmath>

#include "core/error.h"
#include "core/scratch_buffer.h"
#include "core/nurbs/frame_coordinates.h"

namespace morvalden {
namespace {

// The top bits of one multiply, after the high bits of the value are folded
// into the low ones: the angles of one row differ anywhere in their bits.
// `slots` a power of two, at least 2.
template <std::size_t slots>
std::size_t slot_of(std::uint64_t bits) noexcept
{
    // One slot would make the shift below 64, which is undefined for a 64-bit value.
    static_assert(slots >= 2 && std::has_single_bit(slots));
    // Leaves exactly the bits that number a slot: for 256 slots the shift is 56, and the 8 bits
    // left give 0 to 255.
    constexpr int kShift = 64 - std::countr_zero(slots);
    return static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ULL) >> kShift);
}

}  // namespace

// Tells which surfaces the constructor accepts; it fails on the other kinds, so ask here first.
bool AnalyticAngleCache::serves(const Surface& surface) noexcept
{
    return surface.as<Surface::Cylinder>() || surface.as<Surface::Cone>() || surface.as<Surface::Sphere>() ||
           surface.as<Surface::Torus>();
}

AnalyticAngleCache::AnalyticAngleCache(const Surface& surface)
    : surface_(&surface), radials_(std::make_unique<Radial[]>(kSlots))
{
    if (const auto* c = surface.as<Surface::Cylinder>()) {
        frame_ = &c->frame;
    } else if (const auto* k = surface.as<Surface::Cone>()) {
        frame_ = &k->frame;
        // The same std::tan that analytic_point_and_normal takes, so cached and direct cone points
        // widen by the same slope.
        cone_tan_ = std::tan(k->semi_angle);
        const SineCosine a = sine_cosine(k->semi_angle);
        cone_cos_ = a.cos;
        cone_sin_ = a.sin;
    } else if (const auto* s = surface.as<Surface::Sphere>()) {
        frame_ = &s->frame;
        turns_ = std::make_unique<Turn[]>(kSlots);
    } else if (const auto* t = surface.as<Surface::Torus>()) {
        frame_ = &t->frame;
        turns_ = std::make_unique<Turn[]>(kSlots);
    } else {
        fail("analytic angle cache: not a cylinder, cone, sphere or torus");
    }
}

// Each u has one possible slot, and a different u that lands there replaces what it held. The
// reference is therefore good only until the next lookup, and callers copy the vector. Keys are
// bits, not values: 0.0 and -0.0 are separate entries, and a NaN finds itself again instead of
// missing every time.
const Vec3& AnalyticAngleCache::radial_at(double u)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    Radial& slot = radials_[slot_of<kSlots>(bits)];
    // Any bit pattern can be an angle, so no value of bits could mark an empty slot; the flag
    // does.
    if (!slot.used || slot.bits != bits) {
        slot.bits = bits;
        slot.used = true;
        slot.direction = radial(*frame_, u);
    }
    return slot.direction;
}

// Works like radial_at for the cosine and sine of v. Call it only for a sphere or torus, since the
// table is not allocated for the other kinds.
const AnalyticAngleCache::Turn& AnalyticAngleCache::turn_at(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    Turn& slot = turns_[slot_of<kSlots>(bits)];
    if (!slot.used || slot.bits != bits) {
        slot.bits = bits;
        slot.used = true;
        const SineCosine a = sine_cosine(v);
        slot.cos = a.cos;
        slot.sin = a.sin;
    }
    return slot;
}

// Writes one cosine and sine per entry of vs. A run equal bit for bit to the remembered one is
// copied without hashing, which pays when grid after grid is asked for with the same v values; any
// other run goes through turn_at.
void AnalyticAngleCache::turns_of_run(std::span<const double> vs, double* cos_v, double* sin_v)
{
    const std::size_t n = vs.size();
    // Equal lengths are required first, which also keeps the loop within the entries that recent_
    // holds.
    bool same = n == recent_.count;
    for (std::size_t j = 0; same && j < n; ++j) same = std::bit_cast<std::uint64_t>(vs[j]) == recent_.bits[j];
    if (same) {
        for (std::size_t j = 0; j < n; ++j) {
            cos_v[j] = recent_.cos[j];
            sin_v[j] = recent_.sin[j];
        }
        return;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const Turn& t = turn_at(vs[j]);
        cos_v[j] = t.cos;
        sin_v[j] = t.sin;
    }
    // A run too long to remember leaves the previous one in place. That one stays right, because
    // its cosines and sines depend on nothing but its own bits.
    if (n > kRecentTurns) return;
    recent_.count = n;
    for (std::size_t j = 0; j < n; ++j) {
        recent_.bits[j] = std::bit_cast<std::uint64_t>(vs[j]);
        recent_.cos[j] = cos_v[j];
        recent_.sin[j] = sin_v[j];
    }
}

// The expressions of evaluate_surface_point and evaluate_surface_normal, term
// for term, with the angles' terms taken from the slots: r the radial
// direction of u, c and s cos v and sin v.
namespace {

Vec3 cylinder_point(const Surface::Cylinder& k, Vec3 r, double v) noexcept
{
    return k.frame.origin + k.radius * r + v * k.frame.z_axis;
}

// v runs along the axis, and the radius changes with it: radius 2, tangent 0.5 and v = 4 give 2 +
// 4 * 0.5 = 4.
Vec3 cone_point(const Surface::Cone& k, double tan_angle, Vec3 r, double v) noexcept
{
    return k.frame.origin + (k.radius + v * tan_angle) * r + v * k.frame.z_axis;
}

Vec3 sphere_point(const Surface::Sphere& k, Vec3 r, double c, double s) noexcept
{
    return k.frame.origin + k.radius * (c * r + s * k.frame.z_axis);
}

// The tube's centre circle has the major radius: with radii 5 and 1 the distance from the axis is
// 6 at c = 1 and 4 at c = -1.
Vec3 torus_point(const Surface::Torus& k, Vec3 r, double c, double s) noexcept
{
    return k.frame.origin + (k.major_radius + k.minor_radius * c) * r + k.minor_radius * s * k.frame.z_axis;
}

}  // namespace

// The tangent comes from the caller, so one who already has it does not pay for it again. The
// normal does not depend on v: along a ruling the point moves by tan * r + z, and its product with
// cos * r - sin * z is cos * tan - sin = 0 in an orthonormal frame.
AnalyticPointNormal cone_point_and_normal(const Surface::Cone& cone, double tan_angle, double u, double v)
{
    const Vec3 r = radial(cone.frame, u);
    const SineCosine a = sine_cosine(cone.semi_angle);
    return {cone_point(cone, tan_angle, r, v), normalized_or_z(a.cos * r - a.sin * cone.frame.z_axis)};
}

// Evaluates a single point without a cache. Cylinder and cone return before the sine and cosine of
// v are taken, because their v is a distance along the axis.
AnalyticPointNormal analytic_point_and_normal(const Surface& surface, double u, double v)
{
    if (const auto* k = surface.as<Surface::Cylinder>()) {
        const Vec3 r = radial(k->frame, u);
        return {cylinder_point(*k, r, v), r};
    }
    if (const auto* k = surface.as<Surface::Cone>()) return cone_point_and_normal(*k, std::tan(k->semi_angle), u, v);
    const SineCosine a = sine_cosine(v);
    const double c = a.cos, s = a.sin;
    if (const auto* k = surface.as<Surface::Sphere>()) {
        const Vec3 r = radial(k->frame, u);
        return {sphere_point(*k, r, c, s), normalized_or_z(c * r + s * k->frame.z_axis)};
    }
    if (const auto* k = surface.as<Surface::Torus>()) {
        const Vec3 r = radial(k->frame, u);
        return {torus_point(*k, r, c, s), normalized_or_z(c * r + s * k->frame.z_axis)};
    }
    fail("analytic point and normal: not a cylinder, cone, sphere or torus");
}

Vec3 AnalyticAngleCache::point(double u, double v)
{
    const Vec3 r = radial_at(u);
    if (const auto* k = surface_->as<Surface::Cylinder>()) return cylinder_point(*k, r, v);
    if (const auto* k = surface_->as<Surface::Cone>()) return cone_point(*k, cone_tan_, r, v);
    const Turn& t = turn_at(v);
    if (const auto* k = surface_->as<Surface::Sphere>()) return sphere_point(*k, r, t.cos, t.sin);
    // What is left must be a torus, as the constructor turned every other kind away.
    return torus_point(std::get<Surface::Torus>(surface_->kind), r, t.cos, t.sin);
}

// The kind is told once for the grid, and each u's radial direction and each
// v's turn are looked up once per run of up to 64 values of v.
template <class PointAt>
void AnalyticAngleCache::fill_grid(std::span<const double> us, std::span<const double> vs, Vec3* out,
                                   const PointAt& point_at)
{
    constexpr std::size_t kRun = 64;
    // Only the first `run` entries are read, each written just before (to
    // zero where the kind has no turns): most grids are a line of a few values.
    double cos_v[kRun], sin_v[kRun];
    const std::size_t nv = vs.size();
    // Runs are the outer loop so that one set of cosines and sines serves every u. With 150 values
    // of v the runs are 64, 64 and 22 long.
    for (std::size_t j0 = 0; j0 < nv; j0 += kRun) {
        const std::size_t run = nv - j0 < kRun ? nv - j0 : kRun;
        if (turns_) {
            turns_of_run(vs.subspan(j0, run), cos_v, sin_v);
        } else {
            for (std::size_t j = 0; j < run; ++j) cos_v[j] = sin_v[j] = 0.0;
        }
        for (std::size_t i = 0; i < us.size(); ++i) {
            const Vec3 r = radial_at(us[i]);
            // Points lie u by u, nv to each: for nv = 100, i = 2 and j0 = 64 the row starts at
            // 264.
            Vec3* row = out + i * nv + j0;
            for (std::size_t j = 0; j < run; ++j) row[j] = point_at(r, vs[j0 + j], cos_v[j], sin_v[j]);
        }
    }
}

// Needs room in out for us.size() * vs.size() points; the lambdas ignore whichever of v or its
// cosine and sine their kind does not use.
void AnalyticAngleCache::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out)
{
    if (const auto* k = surface_->as<Surface::Cylinder>()) {
        fill_grid(us, vs, out, [k](Vec3 r, double v, double, double) { return cylinder_point(*k, r, v); });
    } else if (const auto* k = surface_->as<Surface::Cone>()) {
        const double tan_angle = cone_tan_;
        fill_grid(us, vs, out,
                  [k, tan_angle](Vec3 r, double v, double, double) { return cone_point(*k, tan_angle, r, v); });
    } else if (const auto* k = surface_->as<Surface::Sphere>()) {
        fill_grid(us, vs, out, [k](Vec3 r, double, double c, double s) { return sphere_point(*k, r, c, s); });
    } else {
        const auto* t = &std::get<Surface::Torus>(surface_->kind);
        fill_grid(us, vs, out, [t](Vec3 r, double, double c, double s) { return torus_point(*t, r, c, s); });
    }
}

// The kind is told once for the grid. A u's radial direction is looked up at
// the first node of its column, and a v's turn at its first node in the grid:
// a node-by-node walk looked up both at every node, through a call per node.
template <class NodeAt>
void AnalyticAngleCache::fill_nodes(std::span<const double> us, std::span<const double> vs,
                                    std::span<const std::uint32_t> at, Vec3* points, Vec3* normals,
                                    const NodeAt& node_at)
{
    const std::size_t nu = us.size(), nv = vs.size();
    // Without turns the three buffers have no entries, and v goes to node_at as it is.
    const std::size_t turned_count = turns_ ? nv : 0;
    ScratchBuffer<double, 64> cos_v(turned_count), sin_v(turned_count);
    ScratchBuffer<std::uint8_t, 64> turned(turned_count);
    // Only the marks need clearing: cos_v[j] and sin_v[j] are not read until turned[j] is set.
    for (std::size_t j = 0; j < turned_count; ++j) turned[j] = 0;
    for (std::size_t i = 0; i < nu; ++i) {
        const std::uint32_t* const column = at.data() + i * nv;
        Vec3 r;
        bool radial_made = false;
        for (std::size_t j = 0; j < nv; ++j) {
            const std::uint32_t k = column[j];
            // Places count from 1, and 0 means the node is not wanted. A place of 3 writes
            // points[2] and normals[2], and a column of zeros costs no radial lookup.
            if (k == 0) continue;
            if (!radial_made) {
                r = radial_at(us[i]);
                radial_made = true;
            }
            double c = 0.0, s = 0.0;
            if (turns_) {
                if (!turned[j]) {
                    const Turn& t = turn_at(vs[j]);
                    cos_v[j] = t.cos;
                    sin_v[j] = t.sin;
                    turned[j] = 1;
                }
                c = cos_v[j];
                s = sin_v[j];
            }
            const AnalyticPointNormal both = node_at(r, vs[j], c, s);
            points[k - 1] = both.point;
            normals[k - 1] = both.normal;
        }
    }
}

// Entry i * nv + j of at gives the place of the node at us[i], vs[j]. The points and normals
// arrays must reach the largest place named there.
void AnalyticAngleCache::grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                                 std::span<const std::uint32_t> at, Vec3* points, Vec3* normals)
{
    const std::size_t nu = us.size(), nv = vs.size();
    // Must come before the division by nu below.
    if (nu == 0 || nv == 0) return;
    // Dividing avoids a product nu * nv that could overflow. For nu = 3 and nv = 4, 11 places give
    // 11 / 3 = 3 and fail, while 12 give 4 and pass.
    if (at.size() / nu < nv) fail("analytic angle cache: the grid's node places are fewer than its nodes");
    // The expressions of point_and_normal, term for term.
    const Vec3 z = frame_->z_axis;
    if (const auto* k = surface_->as<Surface::Cylinder>()) {
        fill_nodes(us, vs, at, points, normals, [k](Vec3 r, double v, double, double) {
            return AnalyticPointNormal{cylinder_point(*k, r, v), r};
        });
    } else if (const auto* k = surface_->as<Surface::Cone>()) {
        const double tan_angle = cone_tan_, cos_angle = cone_cos_, sin_angle = cone_sin_;
        fill_nodes(us, vs, at, points, normals, [=](Vec3 r, double v, double, double) {
            return AnalyticPointNormal{cone_point(*k, tan_angle, r, v), normalized_or_z(cos_angle * r - sin_angle * z)};
        });
    } else if (const auto* k = surface_->as<Surface::Sphere>()) {
        fill_nodes(us, vs, at, points, normals, [=](Vec3 r, double, double c, double s) {
            return AnalyticPointNormal{sphere_point(*k, r, c, s), normalized_or_z(c * r + s * z)};
        });
    } else {
        const auto* t = &std::get<Surface::Torus>(surface_->kind);
        fill_nodes(us, vs, at, points, normals, [=](Vec3 r, double, double c, double s) {
            return AnalyticPointNormal{torus_point(*t, r, c, s), normalized_or_z(c * r + s * z)};
        });
    }
}

AnalyticPointNormal AnalyticAngleCache::point_and_normal(double u, double v)
{
    const Vec3 r = radial_at(u);
    if (const auto* k = surface_->as<Surface::Cylinder>()) return {cylinder_point(*k, r, v), r};
    if (const auto* k = surface_->as<Surface::Cone>()) {
        return {cone_point(*k, cone_tan_, r, v), normalized_or_z(cone_cos_ * r - cone_sin_ * frame_->z_axis)};
    }
    const Turn& t = turn_at(v);
    // Sphere and torus share this normal, since their radii move the point but do not turn the
    // direction.
    const Vec3 normal = normalized_or_z(t.cos * r + t.sin * frame_->z_axis);
    if (const auto* k = surface_->as<Surface::Sphere>()) return {sphere_point(*k, r, t.cos, t.sin), normal};
    return {torus_point(std::get<Surface::Torus>(surface_->kind), r, t.cos, t.sin), normal};
}

// Gives the same normals as point_and_normal without working out the point, so a change to a
// formula there belongs here and in grid_points_and_normals too.
Vec3 AnalyticAngleCache::normal(double u, double v)
{
    const Vec3 r = radial_at(u);
    if (surface_->as<Surface::Cylinder>()) return r;
    if (surface_->as<Surface::Cone>()) return normalized_or_z(cone_cos_ * r - cone_sin_ * frame_->z_axis);
    const Turn& t = turn_at(v);
    return normalized_or_z(t.cos * r + t.sin * frame_->z_axis);
}

}  // namespace morvalden
