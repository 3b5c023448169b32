#include "core/nurbs/analytic_angle_cache.h"

#include <bit>
#include <cmath>

#include "core/error.h"
#include "core/nurbs/frame_coordinates.h"

namespace morvalden {
namespace {

// The top bits of one multiply, after the high bits of the value are folded
// into the low ones: the angles of one row differ anywhere in their bits.
// `slots` a power of two, at least 2.
template <std::size_t slots>
std::size_t slot_of(std::uint64_t bits) noexcept
{
    static_assert(slots >= 2 && std::has_single_bit(slots));
    constexpr int kShift = 64 - std::countr_zero(slots);
    return static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ULL) >> kShift);
}

}  // namespace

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
        cone_tan_ = std::tan(k->semi_angle);
        cone_cos_ = std::cos(k->semi_angle);
        cone_sin_ = std::sin(k->semi_angle);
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

const Vec3& AnalyticAngleCache::radial_at(double u)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    Radial& slot = radials_[slot_of<kSlots>(bits)];
    if (!slot.used || slot.bits != bits) {
        slot.bits = bits;
        slot.used = true;
        slot.direction = radial(*frame_, u);
    }
    return slot.direction;
}

const AnalyticAngleCache::Turn& AnalyticAngleCache::turn_at(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    Turn& slot = turns_[slot_of<kSlots>(bits)];
    if (!slot.used || slot.bits != bits) {
        slot.bits = bits;
        slot.used = true;
        slot.cos = std::cos(v);
        slot.sin = std::sin(v);
    }
    return slot;
}

// The expressions of evaluate_surface_point and evaluate_surface_normal, term
// for term, with the angles' terms taken from the slots.
Vec3 AnalyticAngleCache::point_from(Vec3 r, double v, double cos_v, double sin_v) const
{
    if (const auto* s = surface_->as<Surface::Cylinder>()) return s->frame.origin + s->radius * r + v * s->frame.z_axis;
    if (const auto* s = surface_->as<Surface::Cone>())
        return s->frame.origin + (s->radius + v * cone_tan_) * r + v * s->frame.z_axis;
    if (const auto* s = surface_->as<Surface::Sphere>())
        return s->frame.origin + s->radius * (cos_v * r + sin_v * s->frame.z_axis);
    const auto& s = std::get<Surface::Torus>(surface_->kind);
    return s.frame.origin + (s.major_radius + s.minor_radius * cos_v) * r + s.minor_radius * sin_v * s.frame.z_axis;
}

Vec3 AnalyticAngleCache::point(double u, double v)
{
    const Vec3 r = radial_at(u);
    if (!turns_) return point_from(r, v, 0.0, 0.0);
    const Turn& t = turn_at(v);
    return point_from(r, v, t.cos, t.sin);
}

void AnalyticAngleCache::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out)
{
    constexpr std::size_t kRun = 64;
    double cos_v[kRun] = {}, sin_v[kRun] = {};
    const std::size_t nv = vs.size();
    for (std::size_t j0 = 0; j0 < nv; j0 += kRun) {
        const std::size_t run = nv - j0 < kRun ? nv - j0 : kRun;
        for (std::size_t j = 0; turns_ && j < run; ++j) {
            const Turn& t = turn_at(vs[j0 + j]);
            cos_v[j] = t.cos;
            sin_v[j] = t.sin;
        }
        for (std::size_t i = 0; i < us.size(); ++i) {
            const Vec3 r = radial_at(us[i]);
            Vec3* row = out + i * nv + j0;
            for (std::size_t j = 0; j < run; ++j) row[j] = point_from(r, vs[j0 + j], cos_v[j], sin_v[j]);
        }
    }
}

Vec3 AnalyticAngleCache::normal(double u, double v)
{
    const Vec3 r = radial_at(u);
    if (surface_->as<Surface::Cylinder>()) return r;
    if (surface_->as<Surface::Cone>()) return normalized_or_z(cone_cos_ * r - cone_sin_ * frame_->z_axis);
    const Turn& t = turn_at(v);
    return normalized_or_z(t.cos * r + t.sin * frame_->z_axis);
}

}  // namespace morvalden
