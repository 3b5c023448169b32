#pragma once
// The cross-face tables of one face-meshing run: the periodicity of a face's
// surface, the set of boundary segments, the grid of every face's boundary
// points and the set of points a loop received from its neighbours. Points are
// identified by the bit patterns of their coordinates (core/point_hash.h), so
// two faces share a point only when they hold exactly the same doubles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/flat_index_map.h"
#include "core/grid_cells.h"
#include "core/once_cell.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

// A direction is periodic only with a finite positive period.
struct UvPeriodicity {
    bool u_periodic = false;
    double u_period = 0.0;
    bool v_periodic = false;
    double v_period = 0.0;

    friend bool operator==(const UvPeriodicity&, const UvPeriodicity&) = default;
};

// The 3-D points a loop received while being made conforming.
using InsertedPointSet = std::unordered_set<PointKey, PointKeyHash>;

// An unordered 3-D segment: the smaller point key first.
struct SegmentKey {
    PointKey low;
    PointKey high;

    friend constexpr bool operator==(const SegmentKey&, const SegmentKey&) = default;
};

SegmentKey segment_key(Vec3 a, Vec3 b) noexcept;

struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& k) const noexcept
    {
        const std::uint64_t words[6] = {k.low.x, k.low.y, k.low.z, k.high.x, k.high.y, k.high.z};
        return static_cast<std::size_t>(hash_words(words, 6));
    }
};

// A set of unordered boundary segments; (a, b) and (b, a) are one member.
//
// A recording set keeps its insertions in call order instead of a table (it
// holds no member): a face whose boundary is sampled on a worker thread
// inserts into one, and the run's set gets them by replay in face order, so
// that its table is the one a single thread would have filled.
class SegmentSet {
public:
    SegmentSet() = default;
    static SegmentSet recording()
    {
        SegmentSet s;
        s.recording_ = true;
        return s;
    }

    void insert(Vec3 a, Vec3 b);
    // Inserts the recorded segments into `target`, in the order they came.
    void replay_into(SegmentSet& target) const;
    bool contains(Vec3 a, Vec3 b) const noexcept;
    std::size_t size() const noexcept { return segments_.size(); }
    bool empty() const noexcept { return segments_.size() == 0; }

    // Calls f(a, b) for every member, a having the smaller key; order unspecified.
    template <class F>
    void for_each(F&& f) const
    {
        segments_.for_each_key([&](const SegmentKey& k) { f(point_of(k.low), point_of(k.high)); });
    }

private:
    static Vec3 point_of(const PointKey& k) noexcept;

    FlatIndexMap<SegmentKey, SegmentKeyHash> segments_;
    std::vector<std::pair<Vec3, Vec3>> recorded_;
    bool recording_ = false;
};

// A filing of the boundary point grid given new coordinates.
struct Refiling {
    std::size_t index;  // in filing order
    Vec3 to;
};

// Every boundary point of every face, filed under its cell
// (floor(x / c), floor(y / c), floor(z / c)) with saturation. A point may be
// filed more than once. Cells are numbered in the order they were first used.
//
// Filing keeps the point and counts its cell in a set of keys alone: many
// runs ask for the count but never for a cell's points, so the cell tables
// (member chains and the neighbourhood filter) are filled from the points
// only when a query first needs them, once, for every thread.
class BoundaryPointGrid {
public:
    // `expected_points` sizes the tables up front (they grow as needed).
    explicit BoundaryPointGrid(double cell_size, std::size_t expected_points = 0);

    double cell_size() const noexcept { return cell_size_; }
    CellKey cell_of(Vec3 p) const noexcept
    {
        return {floored_grid_coordinate(p.x, cell_size_), floored_grid_coordinate(p.y, cell_size_),
                floored_grid_coordinate(p.z, cell_size_)};
    }
    // Files p; not while another thread queries the grid. Throws once a
    // query has filled the cell tables.
    void add(Vec3 p);
    // Files each point in turn, as add does: a loop's points come in a run,
    // checked and copied once.
    void add_all(std::span<const Vec3> points);
    // Gives the filings their new coordinates in place, in the order given:
    // the grid is then the one filing the new points in the same order
    // builds (points, cell count and cell tables). Once a query has filled
    // the cell tables, changes nothing and returns false. Throws
    // InternalError when an index is past the filings.
    bool refile(std::span<const Refiling> moves);

    std::size_t cell_count() const noexcept { return keys_.size(); }
    // Every filing, in filing order.
    std::span<const Vec3> points() const noexcept { return points_; }
    CellKey cell_at(std::size_t index) const { return cells().key_of(static_cast<std::uint32_t>(index)); }

    // False when no point lies in the 27 cells around the cell; true may be a
    // false hit.
    bool neighbourhood_may_hold(const CellKey& cell) const { return cells().neighbourhood_may_hold(cell); }

    // Calls f(point) for the points filed in the cell (by key, or by number),
    // in filing order.
    template <class F>
    void for_each_point_in(const CellKey& cell, F&& f) const
    {
        const GridCells& cells = this->cells();
        const std::uint32_t index = cells.find(cell);
        if (index != GridCells::kNone) for_each_point_at(index, f);
    }
    // for_each_point_in for each of the 27 cells around the cell, in
    // neighbour_cells order.
    template <class F>
    void for_each_point_around(const CellKey& cell, F&& f) const
    {
        cells().for_each_cell_around(cell, [&](std::uint32_t index) { for_each_point_at(index, f); });
    }
    template <class F>
    void for_each_point_at(std::size_t index, F&& f) const
    {
        const GridCells& cells = this->cells();
        for (std::uint32_t m = cells.first_member(static_cast<std::uint32_t>(index)); m != GridCells::kNone;
             m = cells.next_member(m)) {
            f(points_[m]);
        }
    }

private:
    // The cell tables of every filing, filed in filing order.
    const GridCells& cells() const
    {
        return cells_->get_or_fill([&] { return fill_cells(); });
    }
    GridCells fill_cells() const;
    // Adds `change` (kOneFiling, or its negative wrapped) to the key's
    // count, the key added when new; returns the count.
    std::uint64_t count_under_key(const CellKey& key, std::uint64_t change);
    // Moves the table to one sized for the keys.
    void grow_key_slots();

    double cell_size_;
    std::vector<Vec3> points_;  // by member number
    // The distinct keys of the filings, and an open-addressing table over
    // them (kNoKey where free) holding each key's number in the low half and
    // its count of filings in the high half: a refiling that leaves a cell
    // empty drops its key.
    static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
    static constexpr std::uint64_t kOneFiling = std::uint64_t{1} << 32;
    std::vector<CellKey> keys_;
    std::vector<std::uint64_t> key_slots_;
    std::size_t key_mask_ = 0;
    // (The cell behind a pointer, so that the grid can move.)
    std::unique_ptr<OnceCell<GridCells>> cells_ = std::make_unique<OnceCell<GridCells>>();
};

}  // namespace morvalden
