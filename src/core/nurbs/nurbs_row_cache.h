#pragma once
// Points of one NURBS surface evaluated again and again at a few values of v:
// the rows of a parameter grid, the probe lines of a parameter refinement,
// the probes of one refinement step (which share their v). A point is the
// control rows near u, each first run through de Boor's recurrence along v,
// then those results run through it along u. The first stage depends on v
// and the row alone, so its results are kept per v and reused for every u.
//
// Normals take the same rows for their point and their derivative along u;
// their derivative along v reduces the control columns near v along u first,
// and those results depend on u and the span of v alone, so they are kept
// per u (as the control points of the derivative's recurrence they make),
// as are the span and blend factors of u.
//
// What callers may rely on: point(u, v) is bit for bit evaluate_nurbs_surface
// (s, u, v), and normal(u, v) nurbs_surface_normal(s, u, v), the same
// operations on the same values, whatever was evaluated before. The cache borrows the surface, which must outlive it and not change;
// it is not thread-safe (one per thread or per face job).

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "core/nurbs/homogeneous.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface_creases.h"
#include "core/nurbs/surface_derivatives.h"

namespace morvalden {

class NurbsRowCache {
public:
    explicit NurbsRowCache(const NurbsSurface& surface);

    Vec3 point(double u, double v);
    // point(us[i], vs[j]) into out[i * vs.size() + j] for every i and j, bit
    // for bit, a row of v at a time: each value is clamped once and each v's
    // slot looked up once per grid.
    void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out);
    Vec3 normal(double u, double v);
    // point(u, v) and normal(u, v), bit for bit, the normal's u stage of the
    // rows giving the point as well.
    std::pair<Vec3, Vec3> point_and_normal(double u, double v);
    // point_and_normal(us[i], vs[j]) into points[k - 1] and normals[k - 1]
    // for every node whose at[i * vs.size() + j] is k > 0, bit for bit;
    // nodes at 0 are skipped. The nodes go a row of v at a time: each v's
    // slot is looked up once per row, and each u's span, blend factors and
    // columns reduced along u are kept for the whole grid, however many u it
    // has. Throws InternalError when `at` holds fewer than us.size() *
    // vs.size() entries.
    void grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                 std::span<const std::uint32_t> at, Vec3* points, Vec3* normals);
    // point(u, v) and the unit normal of the first derivatives, without the
    // fallbacks of normal(): none where they give none. Bit for bit the point
    // of nurbs_surface_point_and_derivatives(s, u, v) and nurbs_unit_normal of
    // its derivatives.
    std::pair<Vec3, std::optional<Vec3>> point_and_unit_normal(double u, double v);
    // nurbs_surface_point_and_derivatives_by_rows(s, u, v), bit for bit: the
    // rows reduced along v with their slopes are kept per v beside the
    // points' rows, so that the steps of a search held on a parameter line
    // (a clamped border, most often) reduce the control rows once.
    NurbsPointAndDerivatives point_and_derivatives_by_rows(double u, double v);
    // Whether point_and_derivatives_by_rows keeps anything: rows of degree 1
    // in v cost a blend each, less than looking them up, and degrees beyond
    // the by-rows pass's take the plain one. Where it keeps nothing, callers
    // may as well call the by-rows pass themselves.
    bool keeps_sloped_rows() const noexcept { return sloped_; }

    // nurbs_surface_ordered_domain of the surface, found once.
    const std::optional<std::array<double, 4>>& ordered_domain() const noexcept { return domain_; }
    // knot_crease_between over the knots of u (along_u) or of v, bit for bit,
    // for the probes of the searches that step on this surface.
    bool crease_between(bool along_u, double a, double b) noexcept
    {
        return along_u ? crease_u_.between(a, b) : crease_v_.between(a, b);
    }

private:
    // Degrees up to this share the blend factors of the v stage across rows
    // (as evaluate_nurbs_surface does); higher ones are not cached.
    static constexpr std::uint64_t kMaxDegree = 15;
    // A face's refinement rows, the lines through its middle, its flatness
    // grid and its nodes meet the same few dozen v one after another: with
    // slots for them all, each v's rows are filled once, where sixteen slots
    // taken in turn evicted every v of a grid before the next pass met it.
    static constexpr std::size_t kSlots = 64;
    // Past this many rows a cache keeps the old sixteen slots: the tables grow
    // with slots times rows, and a net of many rows is rare enough that
    // holding its space four times over buys nothing.
    static constexpr std::size_t kManyRows = 4096;
    static constexpr std::size_t kFewSlots = 16;

    // A slot is left unset until it first takes a v (slot_taken sets every
    // member then), and only slots taken are read: a cache is made for every
    // face and every refinement, and clearing all its slots cost more than
    // most of them ever evaluate. The factors after the first level serve the
    // derivative along v as well (see de_boor_derivative).
    struct Slot {
        double v;
        std::uint64_t span;  // the knot span of v
        std::uint32_t stamp;  // rows stamped with it hold this slot's v
        std::span<BlendFactor> factors;  // q (q + 1) / 2 of them in factor_store_
        Vec4* rows;  // count_u of them in point_store_
        std::uint32_t* stamps;
        // The last run of rows found filled, ending at row ready_ku, while
        // the slot held the stamp ready_stamp: the points of a grid row ask
        // for one run again and again.
        std::uint64_t ready_ku;
        std::uint32_t ready_stamp;
    };

    // The span and blend factors of one u (those after the first level serve
    // the derivative along u), and the control points of the derivative
    // along v over one span of v, from the control columns reduced along u at it.
    // Left unset until its u arrives (the table is made for every face).
    struct Column {
        std::uint64_t bits;
        std::uint64_t span;
        std::span<BlendFactor> factors;  // p (p + 1) / 2 of them in factor_store_
        Vec4* columns;  // q + 1 of them, then the q points of v_derivative_points, in point_store_
        std::uint64_t v_span;
        bool reduced;
    };
    static constexpr std::size_t kColumns = 64;

    // The tables below, sized from the degrees and the row count: made with
    // the first point, so that a cache that evaluates none allocates nothing.
    void make_tables();
    Slot& slot_for(double v);
    // A slot taken for a v that none holds.
    Slot& slot_taken(double v);
    bool has_slot(double v) const noexcept;
    // Rows ku - p .. ku of the slot with their slopes along v, filled where
    // they are not yet: the points in rows_out, the slopes in slopes_out.
    void sloped_rows(const Slot& slot, std::size_t slot_index, std::uint64_t ku, const Vec4*& rows_out,
                     const Vec4*& slopes_out);
    const Vec4* rows(Slot& slot, std::uint64_t ku);
    // grid_points of a grid of more than one row (and u), its u clamped into the domain.
    void grid_points_by_lines(std::span<const double> clamped_us, std::span<const double> vs, Vec3* out);
    const Vec4* fill_rows(Slot& slot, std::uint64_t ku);
    static std::size_t column_home(std::uint64_t bits) noexcept;
    Column& column_for(double u);
    // Whether a column holds u, made in neither case.
    bool has_column(double u) const noexcept;
    // The u's column when it is not in its home place: found in the other
    // place of the pair, or made in one of them.
    Column& column_away(double u, std::size_t home);
    const Vec4* v_derivative_points(Column& column, std::uint64_t v_span);
    // The rows' u stage at (u, v) (the homogeneous point), and the normal
    // from the derivatives when they give one.
    std::optional<Vec3> normal_from_derivatives(double u, double v, Vec4& point);

    const NurbsSurface* surface_;
    std::optional<std::array<double, 4>> domain_;
    KnotCreaseMemo crease_u_;
    KnotCreaseMemo crease_v_;
    // Kept by the bits of u in a table of pairs of places: a grid column, or
    // the probes of a refinement step along u, evaluates one u at many v, and
    // a grid row a few dozen u again and again.
    std::unique_ptr<Column[]> columns_;
    std::uint64_t columns_used_ = 0;  // bit k: columns_[k] holds a u
    std::size_t columns_taken_ = 0;  // places taken so far: the next one's storage
    std::uint64_t recent_ = 0;  // bit k: which of places 2k and 2k + 1 was taken or found away from home last
    bool cached_ = false;
    bool sloped_ = false;
    std::uint32_t next_stamp_ = 0;
    std::size_t next_victim_ = 0;
    std::size_t used_ = 0;
    std::size_t last_slot_ = 0;  // the slot of the last v: rows of a grid ask for one v many times
    std::size_t slot_count_ = kSlots;  // slots in turn: kSlots, or kFewSlots for a net of many rows
    std::array<Slot, kSlots> slots_;
    // The slots in use by the bits of their v, open addressing with linear
    // probing: 1 + the slot's number, 0 for a free place. The table is four
    // times the slots, so a v held or not is settled in a probe or two,
    // where a scan of the slots took them all for every v not held (the
    // probes of a refinement step, a loop's points).
    static constexpr std::size_t kSlotPlaces = 4 * kSlots;
    static std::size_t slot_home(std::uint64_t bits) noexcept;
    // The place of the v held by slot `slot`; the slot is in use.
    std::size_t slot_place(std::size_t slot) const noexcept;
    // Frees the place, moving later places of its probe run back into it.
    void free_slot_place(std::size_t place) noexcept;
    std::array<std::uint8_t, kSlotPlaces> slot_places_{};
    // The blend factors of every column and slot, and every slot's rows and
    // column's reduced columns, sized to the degrees: a table as large as the
    // highest degree needs would cost most surfaces (of low degree) memory and
    // page faults for nothing.
    // Storage the cache writes before it reads: left as it comes, without
    // the zeroing Vec4's member initialisers would cost every face.
    struct StorageRelease {
        void operator()(Vec4* p) const noexcept { ::operator delete(p); }
    };
    using Vec4Storage = std::unique_ptr<Vec4[], StorageRelease>;
    static Vec4Storage vec4_storage(std::size_t count);

    std::unique_ptr<BlendFactor[]> factor_store_;
    Vec4Storage point_store_;
    std::unique_ptr<std::uint32_t[]> stamp_store_;
    // The rows with slopes, per slot as the points' rows: made with the first
    // point_and_derivatives_by_rows, for the searches that ask for them. Each
    // slot's stamps are cleared when it is taken afresh.
    // The v of the last point_and_derivatives_by_rows: a v asked again, or
    // held by a slot already, takes a slot; any other goes past the cache, as
    // the steps of a free search seldom ask for one v twice.
    std::uint64_t last_sloped_v_ = 0;
    bool sloped_asked_ = false;
    Vec4Storage sloped_store_;  // per slot: count_u rows, then count_u slopes
    std::unique_ptr<std::uint32_t[]> sloped_stamp_store_;
};

}  // namespace morvalden
