#include "core/nurbs/nurbs_row_cache.h"

#include <algorithm>
#include <bit>

#include "core/numeric.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

// Rows beyond this are not cached: a surface read from a file may claim any count.
constexpr std::uint64_t kMaxCachedRows = std::uint64_t{1} << 16;

}  // namespace

NurbsRowCache::NurbsRowCache(const NurbsSurface& surface)
    : surface_(&surface), domain_(nurbs_surface_ordered_domain(surface))
{
    cached_ = domain_ && surface.degree_u <= kMaxDegree && surface.degree_v <= kMaxDegree &&
              surface.count_u <= kMaxCachedRows;
}

NurbsRowCache::Slot& NurbsRowCache::slot_for(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (std::size_t k = 0; k < used_; ++k) {
        if (std::bit_cast<std::uint64_t>(slots_[k].v) == bits) return slots_[k];
    }
    // After about four billion values of v the stamps would wrap: every
    // slot is retired then, so that no old stamp can match a new one.
    if (next_stamp_ == ~std::uint32_t{0}) {
        for (Slot& other : slots_) std::fill(other.stamps.begin(), other.stamps.end(), 0u);
        used_ = 0;
        next_victim_ = 0;
        next_stamp_ = 0;
    }
    const NurbsSurface& s = *surface_;
    Slot& slot = used_ < kSlots ? slots_[used_++] : slots_[next_victim_++ % kSlots];
    slot.v = v;
    slot.span = find_knot_span(s.count_v - 1, s.degree_v, s.knots_v, v);
    de_boor_alphas(s.degree_v, slot.span, s.knots_v, v, slot.alphas);
    if (slot.rows.empty()) {
        slot.rows.resize(s.count_u);
        slot.stamps.assign(s.count_u, 0);
    }
    // A new stamp (never 0, which marks no row) retires the rows of the
    // slot's last v at once.
    slot.stamp = ++next_stamp_;
    return slot;
}

// The control row i run through the v stage, as evaluate_nurbs_surface runs it.
const Vec4& NurbsRowCache::row(Slot& slot, std::uint64_t i)
{
    if (slot.stamps[i] == slot.stamp) return slot.rows[i];
    const NurbsSurface& s = *surface_;
    const std::uint64_t q = s.degree_v;
    const std::uint64_t first = i * s.count_v + (slot.span - q);
    slot.rows[i] = de_boor_apply_to_points(&s.control_points[first], &s.weights[first], q, slot.alphas);
    slot.stamps[i] = slot.stamp;
    return slot.rows[i];
}

Vec3 NurbsRowCache::point(double u, double v)
{
    if (!cached_) return evaluate_nurbs_surface(*surface_, u, v);
    const NurbsSurface& s = *surface_;
    const std::array<double, 4>& d = *domain_;
    v = clamp_value(v, d[2], d[3]);
    u = clamp_value(u, d[0], d[1]);
    const std::uint64_t p = s.degree_u;
    // Blending with the factors of de_boor_alphas gives the bits of
    // de_boor_in_place, which evaluate_nurbs_surface runs.
    if (!have_u_ || std::bit_cast<std::uint64_t>(u) != std::bit_cast<std::uint64_t>(last_u_)) {
        u_span_ = find_knot_span(s.count_u - 1, p, s.knots_u, u);
        de_boor_alphas(p, u_span_, s.knots_u, u, u_alphas_);
        last_u_ = u;
        have_u_ = true;
    }
    const std::uint64_t ku = u_span_;
    Slot& slot = slot_for(v);
    HomogeneousBuffer rows(p + 1);
    for (std::uint64_t r = 0; r <= p; ++r) rows[r] = row(slot, ku - p + r);
    de_boor_apply(rows.span(), p, u_alphas_);
    return dehomogenize(rows[p]);
}

}  // namespace morvalden
