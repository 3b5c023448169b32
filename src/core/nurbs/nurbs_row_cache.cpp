#include "core/nurbs/nurbs_row_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/numeric.h"
#include "core/scratch_buffer.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/surface_derivatives.h"

namespace morvalden {
namespace {

// Rows beyond this are not cached: a surface read from a file may claim any count.
constexpr std::uint64_t kMaxCachedRows = std::uint64_t{1} << 16;

// The degrees the by-rows pass of the point and derivatives takes itself;
// above them it hands over to the plain pass, whose rows are not kept.
constexpr std::uint64_t kMaxSlopedDegree = 7;

// The blend factors of a recurrence of degree p.
std::size_t factor_count(std::uint64_t p) { return static_cast<std::size_t>(p * (p + 1) / 2); }

}  // namespace

NurbsRowCache::NurbsRowCache(const NurbsSurface& surface)
    : surface_(&surface), domain_(nurbs_surface_ordered_domain(surface)),
      crease_u_(surface.knots_u, surface.degree_u, surface.count_u - 1),
      crease_v_(surface.knots_v, surface.degree_v, surface.count_v - 1)
{
    cached_ = domain_ && surface.degree_u <= kMaxDegree && surface.degree_v <= kMaxDegree &&
              surface.count_u <= kMaxCachedRows;
    sloped_ = cached_ && surface.degree_u <= kMaxSlopedDegree && surface.degree_v <= kMaxSlopedDegree &&
              surface.degree_v >= 2;
    slot_count_ = surface.count_u > kManyRows ? kFewSlots : kSlots;
}

// Vec4 is an aggregate: the allocation brings its objects to life, unset.
NurbsRowCache::Vec4Storage NurbsRowCache::vec4_storage(std::size_t count)
{
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(Vec4)) throw std::bad_alloc();
    return Vec4Storage(static_cast<Vec4*>(::operator new(count * sizeof(Vec4))));
}

void NurbsRowCache::make_tables()
{
    const NurbsSurface& s = *surface_;
    const std::size_t n = s.count_u;
    columns_ = std::make_unique_for_overwrite<Column[]>(kColumns);
    factor_store_ =
        std::make_unique_for_overwrite<BlendFactor[]>(kColumns * factor_count(s.degree_u) + kSlots * factor_count(s.degree_v));
    point_store_ = vec4_storage(slot_count_ * n + kColumns * (2 * s.degree_v + 1));
    stamp_store_ = std::make_unique_for_overwrite<std::uint32_t[]>(slot_count_ * n);
}

inline std::size_t NurbsRowCache::column_home(std::uint64_t bits) noexcept
{
    static_assert(kColumns == 64);
    return static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ULL) >> 58);
}

// A hit at home, the common case, is found without a call.
inline NurbsRowCache::Column& NurbsRowCache::column_for(double u)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    const std::size_t home = column_home(bits);
    if ((columns_used_ >> home & 1) != 0 && columns_[home].bits == bits) return columns_[home];
    return column_away(u, home);
}

// A u may stand in either place of its pair: the few dozen u of a grid row
// would otherwise push each other out wherever two share a place. A hit at
// home, the common case, keeps no account; otherwise the u takes a free
// place of the pair, else the one not taken or found away from home last.
NurbsRowCache::Column& NurbsRowCache::column_away(double u, std::size_t home)
{
    // No place is taken before the tables are made.
    if (!columns_) make_tables();
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    const std::uint64_t pair = std::uint64_t{1} << (home >> 1);
    // Places are never freed: a u goes away from home only when home is
    // taken, so with home free it stands nowhere yet.
    std::size_t k = home;
    if ((columns_used_ >> home & 1) != 0) {
        const std::size_t other = home ^ 1;
        if ((columns_used_ >> other & 1) != 0 && columns_[other].bits == bits) {
            recent_ = (other & 1) != 0 ? recent_ | pair : recent_ & ~pair;
            return columns_[other];
        }
        k = (columns_used_ >> other & 1) == 0 ? other : ((recent_ & pair) != 0) == ((home & 1) != 0) ? other : home;
    }
    recent_ = (k & 1) != 0 ? recent_ | pair : recent_ & ~pair;
    Column& column = columns_[k];
    const std::uint64_t mask = std::uint64_t{1} << k;
    const NurbsSurface& s = *surface_;
    column.bits = bits;
    const std::size_t fu = factor_count(s.degree_u);
    if ((columns_used_ & mask) == 0) {
        // Places get their storage in the order they are first taken, not by
        // place: a cache that sees a few u writes the first pages of the
        // tables alone, where places spread over them touched a fresh page
        // each (the tables of a cache are made for every face).
        const std::size_t at = columns_taken_++;
        column.factors = std::span(factor_store_.get() + kSlots * factor_count(s.degree_v) + at * fu, fu);
        column.columns = point_store_.get() + slot_count_ * s.count_u + at * (2 * s.degree_v + 1);
    }
    columns_used_ |= mask;
    column.span = find_knot_span(s.count_u - 1, s.degree_u, s.knots_u, u);
    de_boor_factors(s.degree_u, column.span, s.knots_u, u, column.factors);
    column.reduced = false;
    return column;
}

bool NurbsRowCache::has_column(double u) const noexcept
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    const std::size_t home = column_home(bits);
    for (const std::size_t k : {home, home ^ 1}) {
        if ((columns_used_ >> k & 1) != 0 && columns_[k].bits == bits) return true;
    }
    return false;
}

// The control points of the derivative along v at the column's u over the
// span v_span of v: the control columns v_span - q .. v_span run through the
// u stage, as nurbs_surface_derivatives runs them, then differenced as
// de_boor_derivative differences them, after them in the column's storage.
const Vec4* NurbsRowCache::v_derivative_points(Column& column, std::uint64_t v_span)
{
    const NurbsSurface& s = *surface_;
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    Vec4* const differences = column.columns + q + 1;
    if (column.reduced && column.v_span == v_span) return differences;
    const std::uint64_t first = (column.span - p) * s.count_v + (v_span - q);
    de_boor_apply_to_lines(&s.control_points[first], &s.weights[first], s.count_v, 1, q + 1, p, column.factors,
                           column.columns);
    de_boor_derivative_points(column.columns, q, v_span, s.knots_v, differences);
    column.v_span = v_span;
    column.reduced = true;
    return differences;
}

inline std::size_t NurbsRowCache::slot_home(std::uint64_t bits) noexcept
{
    static_assert(kSlotPlaces == 256 && kSlots < 255);
    return static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ULL) >> 56);
}

std::size_t NurbsRowCache::slot_place(std::size_t slot) const noexcept
{
    std::size_t k = slot_home(std::bit_cast<std::uint64_t>(slots_[slot].v));
    while (slot_places_[k] != slot + 1) k = (k + 1) % kSlotPlaces;
    return k;
}

// A place further along the run stays where it is when its home lies in
// (place, k] going round; otherwise it moves back into the freed place,
// which then moves on to where it stood.
void NurbsRowCache::free_slot_place(std::size_t place) noexcept
{
    for (std::size_t k = (place + 1) % kSlotPlaces; slot_places_[k] != 0; k = (k + 1) % kSlotPlaces) {
        const std::size_t home = slot_home(std::bit_cast<std::uint64_t>(slots_[slot_places_[k] - 1].v));
        const bool stays = place <= k ? place < home && home <= k : place < home || home <= k;
        if (stays) continue;
        slot_places_[place] = slot_places_[k];
        place = k;
    }
    slot_places_[place] = 0;
}

bool NurbsRowCache::has_slot(double v) const noexcept
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (std::size_t k = slot_home(bits); slot_places_[k] != 0; k = (k + 1) % kSlotPlaces) {
        if (std::bit_cast<std::uint64_t>(slots_[slot_places_[k] - 1].v) == bits) return true;
    }
    return false;
}

// A v held by a slot, the common case, is found without a call.
inline NurbsRowCache::Slot& NurbsRowCache::slot_for(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    if (last_slot_ < used_ && std::bit_cast<std::uint64_t>(slots_[last_slot_].v) == bits) return slots_[last_slot_];
    for (std::size_t k = slot_home(bits); slot_places_[k] != 0; k = (k + 1) % kSlotPlaces) {
        const std::size_t held = slot_places_[k] - 1;
        if (std::bit_cast<std::uint64_t>(slots_[held].v) == bits) {
            last_slot_ = held;
            return slots_[held];
        }
    }
    return slot_taken(v);
}

NurbsRowCache::Slot& NurbsRowCache::slot_taken(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    // After about four billion values of v the stamps would wrap: every
    // slot is retired then, so that no old stamp can match a new one.
    if (next_stamp_ == ~std::uint32_t{0}) {
        // Each slot clears its stamps when it is taken again; no run is known filled.
        for (Slot& retired : slots_) retired.ready_stamp = 0;
        used_ = 0;
        next_victim_ = 0;
        next_stamp_ = 0;
        slot_places_.fill(0);
    }
    const NurbsSurface& s = *surface_;
    const bool fresh = used_ < slot_count_;
    last_slot_ = fresh ? used_++ : next_victim_++ % slot_count_;
    Slot& slot = slots_[last_slot_];
    if (!fresh) free_slot_place(slot_place(last_slot_));
    if (fresh) {
        const std::size_t n = s.count_u;
        if (!columns_) make_tables();
        const std::size_t fv = factor_count(s.degree_v);
        slot.factors = std::span(factor_store_.get() + last_slot_ * fv, fv);
        slot.rows = point_store_.get() + last_slot_ * n;
        slot.stamps = stamp_store_.get() + last_slot_ * n;
        std::fill(slot.stamps, slot.stamps + n, 0u);
        if (sloped_stamp_store_) std::fill_n(sloped_stamp_store_.get() + last_slot_ * n, n, 0u);
        slot.ready_ku = 0;
        slot.ready_stamp = 0;
    }
    slot.v = v;
    std::size_t place = slot_home(bits);
    while (slot_places_[place] != 0) place = (place + 1) % kSlotPlaces;
    slot_places_[place] = static_cast<std::uint8_t>(last_slot_ + 1);
    slot.span = find_knot_span(s.count_v - 1, s.degree_v, s.knots_v, v);
    de_boor_factors(s.degree_v, slot.span, s.knots_v, v, slot.factors);
    // A new stamp (never 0, which marks no row) retires the rows of the
    // slot's last v at once.
    slot.stamp = ++next_stamp_;
    return slot;
}

// Rows ku - p .. ku, filled where they are not yet: they stand one after
// another in the slot.
// The run asked for last, the common case, is found without a call.
inline const Vec4* NurbsRowCache::rows(Slot& slot, std::uint64_t ku)
{
    if (slot.ready_stamp == slot.stamp && slot.ready_ku == ku) return &slot.rows[ku - surface_->degree_u];
    return fill_rows(slot, ku);
}

// Each run of rows not yet filled goes through the v stage in one call,
// which lays the factors out once for all its rows: a new v fills all p + 1,
// a step to the next span of u most often one.
const Vec4* NurbsRowCache::fill_rows(Slot& slot, std::uint64_t ku)
{
    const NurbsSurface& s = *surface_;
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    for (std::uint64_t i = ku - p; i <= ku;) {
        if (slot.stamps[i] == slot.stamp) {
            ++i;
            continue;
        }
        std::uint64_t end = i + 1;
        while (end <= ku && slot.stamps[end] != slot.stamp) ++end;
        const std::uint64_t first = i * s.count_v + (slot.span - q);
        de_boor_apply_to_lines(&s.control_points[first], &s.weights[first], 1, s.count_v, end - i, q, slot.factors,
                               &slot.rows[i]);
        std::fill(slot.stamps + i, slot.stamps + end, slot.stamp);
        i = end;
    }
    slot.ready_ku = ku;
    slot.ready_stamp = slot.stamp;
    return &slot.rows[ku - p];
}

Vec3 NurbsRowCache::point(double u, double v)
{
    if (!cached_) return evaluate_nurbs_surface(*surface_, u, v);
    const NurbsSurface& s = *surface_;
    const std::array<double, 4>& d = *domain_;
    v = clamp_value(v, d[2], d[3]);
    u = clamp_value(u, d[0], d[1]);
    const std::uint64_t p = s.degree_u;
    // Blending with the factors of de_boor_factors gives the bits of
    // de_boor_in_place, which evaluate_nurbs_surface runs.
    const Column& column = column_for(u);
    const std::uint64_t ku = column.span;
    Slot& slot = slot_for(v);
    return dehomogenize(de_boor_reduce(rows(slot, ku), p, column.factors));
}

void NurbsRowCache::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out)
{
    const std::size_t nu = us.size(), nv = vs.size();
    if (nu == 0 || nv == 0) return;
    if (!cached_) {
        for (std::size_t j = 0; j < nv; ++j) {
            for (std::size_t i = 0; i < nu; ++i) out[i * nv + j] = evaluate_nurbs_surface(*surface_, us[i], vs[j]);
        }
        return;
    }
    const std::array<double, 4>& d = *domain_;
    const std::uint64_t p = surface_->degree_u;
    // A refinement's rows hold seven values.
    ScratchBuffer<double, 16> clamped(nu);
    for (std::size_t i = 0; i < nu; ++i) clamped[i] = clamp_value(us[i], d[0], d[1]);
    if (nu == 1) {
        // A line of fixed u (a refinement's row along u): its one column is
        // looked up once, as no other u can push it out meanwhile, and its
        // factors are laid out wide once for all the rows.
        const Column& column = column_for(clamped[0]);
        ScratchBuffer<WideBlendFactor, 16> wide_buffer(column.factors.size());
        lay_out_blend_factors(column.factors, wide_buffer.data());
        const WideBlendFactor* const wide = wide_buffer.data();
        for (std::size_t j = 0; j < nv; ++j) {
            Slot& slot = slot_for(clamp_value(vs[j], d[2], d[3]));
            const Vec4* const line = rows(slot, column.span);
            Vec4 reduced;
            de_boor_reduce_lines(std::span(&line, 1), p, wide, 0, &reduced);
            out[j] = dehomogenize(reduced);
        }
        return;
    }
    if (nv > 1) return grid_points_by_lines(clamped.span(), vs, out);
    for (std::size_t j = 0; j < nv; ++j) {
        // Only the columns are looked up in the row: they leave the slots
        // alone, so the rows of one span stay in place for every u in it.
        Slot& slot = slot_for(clamp_value(vs[j], d[2], d[3]));
        const Vec4* near = nullptr;
        std::uint64_t near_span = 0;
        for (std::size_t i = 0; i < nu; ++i) {
            const Column& column = column_for(clamped[i]);
            if (!near || column.span != near_span) {
                near = rows(slot, column.span);
                near_span = column.span;
            }
            out[i * nv + j] = dehomogenize(de_boor_reduce(near, p, column.factors));
        }
    }
}

// Every u of a grid of several rows serves each row: its span and blend
// factors are made once for the grid, as a column's are, and read from a
// list by position. Looked up in the column table instead, the u of a
// search's start grid (seventeen of them) pushed a few others out of their
// pairs of places in every row, and each lookup cost a hash.
void NurbsRowCache::grid_points_by_lines(std::span<const double> clamped_us, std::span<const double> vs, Vec3* out)
{
    const NurbsSurface& s = *surface_;
    const std::array<double, 4>& d = *domain_;
    const std::uint64_t p = s.degree_u;
    const std::size_t nu = clamped_us.size(), nv = vs.size();
    const std::size_t fu = factor_count(p);
    // A start grid of degree 5 fits inline. The factors are laid out wide
    // once for every row, which then reduces all its points in one call.
    ScratchBuffer<std::uint64_t, 32> spans(nu);
    ScratchBuffer<BlendFactor, 16> factors(fu);
    ScratchBuffer<WideBlendFactor, 256> wide(nu * fu);
    for (std::size_t i = 0; i < nu; ++i) {
        spans[i] = find_knot_span(s.count_u - 1, p, s.knots_u, clamped_us[i]);
        de_boor_factors(p, spans[i], s.knots_u, clamped_us[i], factors.span());
        lay_out_blend_factors(factors.span(), wide.data() + i * fu);
    }
    ScratchBuffer<const Vec4*, 32> line_buffer(nu);
    ScratchBuffer<Vec4, 32> reduced_buffer(nu);
    const std::uint64_t* const span_of = spans.data();
    const Vec4** const lines = line_buffer.data();
    const Vec4* const reduced = reduced_buffer.data();
    for (std::size_t j = 0; j < nv; ++j) {
        // Rows of other spans fill places of their own in the slot: the
        // rows found for the first u stay put for the last.
        Slot& slot = slot_for(clamp_value(vs[j], d[2], d[3]));
        const Vec4* near = nullptr;
        std::uint64_t near_span = 0;
        for (std::size_t i = 0; i < nu; ++i) {
            if (!near || span_of[i] != near_span) {
                near = rows(slot, span_of[i]);
                near_span = span_of[i];
            }
            lines[i] = near;
        }
        de_boor_reduce_lines(std::span(lines, nu), p, wide.data(), fu, reduced_buffer.data());
        for (std::size_t i = 0; i < nu; ++i) out[i * nv + j] = dehomogenize(reduced[i]);
    }
}

// nurbs_surface_derivatives and nurbs_surface_normal_from_derivatives from
// the kept rows and columns.
std::optional<Vec3> NurbsRowCache::normal_from_derivatives(double u, double v, Vec4& point)
{
    const NurbsSurface& s = *surface_;
    const std::array<double, 4>& d = *domain_;
    u = clamp_value(u, d[0], d[1]);
    v = clamp_value(v, d[2], d[3]);
    // A place of a new u and a new v, as most of a loop's are, would fill
    // p + 1 rows and q + 1 columns for itself alone: one pass over its patch
    // gives the same bits for about half of that.
    NetPointAndDerivatives at;
    if (!has_column(u) && !has_slot(v) && nurbs_surface_patch_derivatives(s, d, u, v, at)) {
        point = at.point;
        return nurbs_unit_normal_from_homogeneous(at.point, at.du, at.dv);
    }
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    Column& column = column_for(u);
    const std::uint64_t ku = column.span;
    Slot& slot = slot_for(v);
    // The derivatives' recurrences blend with the factors of the points'
    // after their first level: the very factors of their own recurrences.
    const std::span<const BlendFactor> u_factors(column.factors), v_factors(slot.factors);
    const Vec4* const near = rows(slot, ku);
    const Vec4 du = nurbs_homogeneous_first_derivative(std::span(near, p + 1), p, ku, s.knots_u, u_factors.subspan(p));
    const Vec4 a = de_boor_reduce(near, p, column.factors);
    point = a;
    if (std::fabs(a.w) <= kNurbsZero) return std::nullopt;
    const Vec4 dv = de_boor_reduce(v_derivative_points(column, slot.span), q - 1, v_factors.subspan(q));
    return nurbs_unit_normal_from_homogeneous(a, du, dv);
}

void NurbsRowCache::sloped_rows(const Slot& slot, std::size_t slot_index, std::uint64_t ku, const Vec4*& rows_out,
                                const Vec4*& slopes_out)
{
    const NurbsSurface& s = *surface_;
    const std::size_t n = s.count_u;
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    if (!sloped_store_) {
        sloped_store_ = vec4_storage(2 * slot_count_ * n);
        // Only the slots taken so far are cleared: each later one clears its
        // stamps when it is first taken.
        sloped_stamp_store_ = std::make_unique_for_overwrite<std::uint32_t[]>(slot_count_ * n);
        std::fill_n(sloped_stamp_store_.get(), used_ * n, 0u);
    }
    Vec4* const rows = sloped_store_.get() + 2 * slot_index * n;
    Vec4* const slopes = rows + n;
    std::uint32_t* const stamps = sloped_stamp_store_.get() + slot_index * n;
    // Each run of rows not yet filled in one call, as fill_rows.
    for (std::uint64_t i = ku - p; i <= ku;) {
        if (stamps[i] == slot.stamp) {
            ++i;
            continue;
        }
        std::uint64_t end = i + 1;
        while (end <= ku && stamps[end] != slot.stamp) ++end;
        const std::uint64_t first = i * s.count_v + (slot.span - q);
        de_boor_apply_to_lines_with_derivative(&s.control_points[first], &s.weights[first], s.count_v, end - i, q,
                                               slot.span, s.knots_v, slot.factors, &rows[i], &slopes[i]);
        std::fill(stamps + i, stamps + end, slot.stamp);
        i = end;
    }
    rows_out = rows + (ku - p);
    slopes_out = slopes + (ku - p);
}

NurbsPointAndDerivatives NurbsRowCache::point_and_derivatives_by_rows(double u, double v)
{
    const NurbsSurface& s = *surface_;
    if (!sloped_) return nurbs_surface_point_and_derivatives_by_rows(s, u, v);
    const std::array<double, 4>& d = *domain_;
    u = clamp_value(u, d[0], d[1]);
    v = clamp_value(v, d[2], d[3]);
    const std::uint64_t v_bits = std::bit_cast<std::uint64_t>(v);
    const bool again = sloped_asked_ && last_sloped_v_ == v_bits;
    last_sloped_v_ = v_bits;
    sloped_asked_ = true;
    if (!again && !has_slot(v)) return nurbs_surface_point_and_derivatives_by_rows(s, d, u, v);
    const std::uint64_t p = s.degree_u;
    const Column& column = column_for(u);
    const std::uint64_t ku = column.span;
    Slot& slot = slot_for(v);
    // An empty span has no last level to take a derivative from: the by-rows
    // pass hands it to the plain one, as here.
    if (!(s.knots_u[ku + 1] - s.knots_u[ku] > kNurbsZero) || !(s.knots_v[slot.span + 1] - s.knots_v[slot.span] > kNurbsZero)) {
        return nurbs_surface_point_and_derivatives(s, u, v);
    }
    const Vec4* rows = nullptr;
    const Vec4* slopes = nullptr;
    sloped_rows(slot, last_slot_, ku, rows, slopes);
    const PointAndDerivative along_u = de_boor_reduce_with_derivative(rows, p, ku, s.knots_u, column.factors);
    const Vec4 dv = de_boor_reduce(slopes, p, column.factors);
    return {dehomogenize(along_u.point),
            nurbs_derivatives_from_homogeneous_inline(along_u.point, along_u.derivative, dv)};
}

Vec3 NurbsRowCache::normal(double u, double v)
{
    if (cached_) {
        Vec4 point;
        if (const auto n = normal_from_derivatives(u, v, point)) return *n;
    }
    // Poles and creases, where the derivatives give no normal, take the
    // evaluator's fallbacks; it finds no normal from the derivatives either.
    return nurbs_surface_normal(*surface_, u, v);
}

std::pair<Vec3, Vec3> NurbsRowCache::point_and_normal(double u, double v)
{
    if (!cached_) return {evaluate_nurbs_surface(*surface_, u, v), nurbs_surface_normal(*surface_, u, v)};
    // The rows and their u stage are those point() blends: the same values
    // through the same operations.
    Vec4 point;
    const std::optional<Vec3> n = normal_from_derivatives(u, v, point);
    return {dehomogenize(point), n ? *n : nurbs_surface_normal(*surface_, u, v)};
}

void NurbsRowCache::grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                            std::span<const std::uint32_t> at, Vec3* points, Vec3* normals)
{
    const std::size_t nu = us.size(), nv = vs.size();
    if (nu == 0 || nv == 0) return;
    if (at.size() / nu < nv) fail("row cache: the grid's node places are fewer than its nodes");
    if (!cached_) {
        for (std::size_t j = 0; j < nv; ++j) {
            for (std::size_t i = 0; i < nu; ++i) {
                const std::uint32_t k = at[i * nv + j];
                if (k != 0) std::tie(points[k - 1], normals[k - 1]) = point_and_normal(us[i], vs[j]);
            }
        }
        return;
    }
    const NurbsSurface& s = *surface_;
    const std::array<double, 4>& d = *domain_;
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    // Each u's share of normal_from_derivatives, made at its first node and
    // kept for every row: a grid row may hold more u than the column table.
    struct Line {
        std::uint64_t span = 0;
        std::uint64_t v_span = 0;
        bool made = false;
        bool reduced = false;
    };
    const std::size_t fu = factor_count(p);
    std::vector<Line> lines(nu);
    const auto factors = std::make_unique_for_overwrite<BlendFactor[]>(nu * fu);
    // Each u's control points of the derivative along v, as
    // v_derivative_points makes them: they change only with the span of v.
    // After them, the columns they are made from, and the control points of
    // the derivative along u of the rows near the row's current span of u,
    // made once for all its nodes in that span.
    const Vec4Storage reduced = vec4_storage(nu * q + (q + 1) + p);
    Vec4* const columns = reduced.get() + nu * q;
    Vec4* const du_points = columns + q + 1;
    for (std::size_t j = 0; j < nv; ++j) {
        Slot* slot = nullptr;  // taken at the row's first node: a row without one leaves the slots alone
        const Vec4* near = nullptr;
        std::uint64_t near_span = 0;
        for (std::size_t i = 0; i < nu; ++i) {
            const std::uint32_t k = at[i * nv + j];
            if (k == 0) continue;
            if (!slot) slot = &slot_for(clamp_value(vs[j], d[2], d[3]));
            Line& line = lines[i];
            const std::span<BlendFactor> u_factors(factors.get() + i * fu, fu);
            if (!line.made) {
                const double u = clamp_value(us[i], d[0], d[1]);
                line.span = find_knot_span(s.count_u - 1, p, s.knots_u, u);
                de_boor_factors(p, line.span, s.knots_u, u, u_factors);
                line.made = true;
            }
            if (!near || line.span != near_span) {
                near = rows(*slot, line.span);
                near_span = line.span;
                de_boor_derivative_points(near, p, line.span, s.knots_u, du_points);
            }
            // The steps of normal_from_derivatives on the same values, the
            // derivatives' recurrences over the control points they make.
            const Vec4 du = de_boor_reduce(du_points, p - 1, u_factors.subspan(p));
            const Vec4 a = de_boor_reduce(near, p, u_factors);
            points[k - 1] = dehomogenize(a);
            std::optional<Vec3> n;
            if (std::fabs(a.w) > kNurbsZero) {
                Vec4* const dv_points = reduced.get() + i * q;
                if (!line.reduced || line.v_span != slot->span) {
                    const std::uint64_t first = (line.span - p) * s.count_v + (slot->span - q);
                    de_boor_apply_to_lines(&s.control_points[first], &s.weights[first], s.count_v, 1, q + 1, p,
                                           u_factors, columns);
                    de_boor_derivative_points(columns, q, slot->span, s.knots_v, dv_points);
                    line.v_span = slot->span;
                    line.reduced = true;
                }
                const std::span<const BlendFactor> v_factors(slot->factors);
                const Vec4 dv = de_boor_reduce(dv_points, q - 1, v_factors.subspan(q));
                n = nurbs_unit_normal_from_homogeneous(a, du, dv);
            }
            normals[k - 1] = n ? *n : nurbs_surface_normal(s, us[i], vs[j]);
        }
    }
}

std::pair<Vec3, std::optional<Vec3>> NurbsRowCache::point_and_unit_normal(double u, double v)
{
    if (!cached_) {
        const NurbsPointAndDerivatives at = nurbs_surface_point_and_derivatives(*surface_, u, v);
        if (!at.derivatives) return {at.point, std::nullopt};
        return {at.point, nurbs_unit_normal(at.derivatives->first, at.derivatives->second)};
    }
    Vec4 point;
    std::optional<Vec3> n = normal_from_derivatives(u, v, point);
    return {dehomogenize(point), n};
}

}  // namespace morvalden
