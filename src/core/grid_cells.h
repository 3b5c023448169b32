#pragma once
// Grid-cell keying of points, cells filed in flat tables, and the search of the
// cells around a point. Every pass that matches points by position goes through
// here: the mesh weld, the vertex merge of the mesh edge analyses, the chaining
// of the cut segments of a plane clip, the end-point welding of the manifold
// check and the B-rep vertex welder.
//
// Keys. A cell key is three signed 64-bit integers: either the rounded scaled
// offset from an origin (cells centred on the lattice points) or the floor of
// the quotient by the cell size (cells with a corner on them). Both saturate at
// the 64-bit range and turn NaN into 0 (core/numeric.h). A saturated or NaN
// component says nothing about where the point lies, so such a key is
// unreliable: the weld and the vertex merge never take it as proof that two
// points coincide, only a distance test may match them. Neighbour keys step
// with saturating_add, so the neighbourhood of a saturated key repeats cells
// instead of wrapping round.
//
// Cells. GridCells numbers its cells 0, 1, 2, ... in order of creation and files
// members, numbered 0, 1, 2, ... in filing order, under them; each cell chains
// its members in filing order, which the callers' tie-breaks follow. The table
// is open addressing over 32-bit cell numbers (a probe reads the cell record
// only where a slot is taken), and a bit filter of occupied cells answers most
// empty neighbourhoods with one memory access. Nothing is removed. Cell and
// member numbers are 32-bit (core/index_room.h). The hash mixes the
// per-process seed; no result depends on the slot order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/index_room.h"
#include "core/numeric.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

struct GridCell {
    CellKey key;
    bool reliable = true;  // no component saturated or came from NaN
};

// (round((p - origin) * scale)) per axis; the offset is multiplied by the scale,
// never divided by the cell size.
inline GridCell rounded_grid_cell(Vec3 p, Vec3 origin, double scale) noexcept
{
    const auto component = [scale](double offset, bool& reliable) {
        const double scaled = offset * scale;
        const std::int64_t k = saturating_round<std::int64_t>(scaled);
        reliable = reliable && scaled == scaled && k != std::numeric_limits<std::int64_t>::max() &&
                   k != std::numeric_limits<std::int64_t>::min();
        return k;
    };
    GridCell c;
    c.key.x = component(p.x - origin.x, c.reliable);
    c.key.y = component(p.y - origin.y, c.reliable);
    c.key.z = component(p.z - origin.z, c.reliable);
    return c;
}

// floor(value / cell): one component of a cell with a corner on the lattice.
inline std::int64_t floored_grid_coordinate(double value, double cell) noexcept
{
    return saturating_floor<std::int64_t>(value / cell);
}

inline CellKey offset_cell(const CellKey& k, std::int64_t dx, std::int64_t dy, std::int64_t dz) noexcept
{
    return {saturating_add(k.x, dx), saturating_add(k.y, dy), saturating_add(k.z, dz)};
}

// The 27 cells around k (k itself at index 13): dx outermost, then dy, dz
// innermost, each from -1 to +1.
inline std::array<CellKey, 27> neighbour_cells(const CellKey& k) noexcept
{
    std::array<CellKey, 27> cells;
    std::size_t i = 0;
    for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dz = -1; dz <= 1; ++dz) cells[i++] = offset_cell(k, dx, dy, dz);
    return cells;
}

class GridCells {
public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // Where a key is, or where it would go: `cell` is kNone when the key has no
    // cell, and then `slot` is the free slot that filing it takes.
    struct Probe {
        std::uint32_t cell = kNone;
        std::size_t slot = 0;
    };

    // `expected_cells` sizes the tables up front (they grow as needed).
    explicit GridCells(std::size_t expected_cells = 0);

    std::size_t cell_count() const noexcept { return cells_.size(); }
    std::size_t member_count() const noexcept { return next_.size(); }
    const CellKey& key_of(std::uint32_t cell) const noexcept { return cells_[cell].key; }

    // A key with the hashes of its table slot and of its filter line, computed
    // once for all the calls below.
    struct Located {
        CellKey key;
        std::uint64_t hash = 0;
        std::uint64_t line_hash = 0;
    };

    Located locate(const CellKey& k) const noexcept
    {
        const CellKey f = filter_key(k);
        return {k, mix(k.x, k.y, k.z), mix(f.x >> 4, f.y >> 4, f.z >> 4)};
    }

    Probe probe(const Located& at) const noexcept
    {
        for (std::size_t i = at.hash & slot_mask_;; i = (i + 1) & slot_mask_) {
            const std::uint32_t cell = slots_[i];
            if (cell == kNone || cells_[cell].key == at.key) return {cell, i};
        }
    }

    // The number of the cell, or kNone. The filter answers most absent keys.
    std::uint32_t find(const CellKey& key) const noexcept
    {
        const Located at = locate(key);
        if (!may_hold(at)) return kNone;
        return probe(at).cell;
    }

    // Calls f(cell number) for each of the 27 keys around k (neighbour_cells
    // order) that has a cell: what find gives for each, with the filter line
    // of k looked up once for the neighbours that share it.
    template <class F>
    void for_each_cell_around(const CellKey& k, F&& f) const
    {
        const CellKey fk = filter_key(k);
        const std::int64_t lx = fk.x >> 4, ly = fk.y >> 4, lz = fk.z >> 4;
        const Line& own = lines_[mix(lx, ly, lz) & line_mask_];
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const CellKey key = offset_cell(k, dx, dy, dz);
                    const CellKey n = filter_key(key);
                    const bool same_line = (n.x >> 4) == lx && (n.y >> 4) == ly && (n.z >> 4) == lz;
                    const Line& line = same_line ? own : lines_[mix(n.x >> 4, n.y >> 4, n.z >> 4) & line_mask_];
                    if (!((line.words[pair_word(n.z)] >> pair_bit(n.x, n.y)) & 1u)) continue;
                    const std::uint32_t cell = probe({key, mix(key.x, key.y, key.z), 0}).cell;
                    if (cell != kNone) f(cell);
                }
    }

    // Files the next member (number member_count()) under the key and returns
    // the cell's number; `where` is the key's probe, taken since the last filing.
    std::uint32_t file(const Located& at, const Probe& where)
    {
        const auto member = static_cast<std::uint32_t>(next_.size());
        check_index_room(next_.size(), 1, "grid member count");
        next_.push_back(kNone);
        if (where.cell != kNone) {
            next_[cells_[where.cell].last] = member;
            cells_[where.cell].last = member;
            return where.cell;
        }
        return new_cell(at, where.slot, member);
    }
    std::uint32_t file(const CellKey& key)
    {
        const Located at = locate(key);
        return file(at, probe(at));
    }

    // Starts loading what probe and the filter will read for the key: a caller
    // that knows its next keys in advance overlaps the random reads. Forced
    // inline: g++ 12 takes an out-of-line prefetch for a call without effect
    // and drops it.
    [[gnu::always_inline]] void prefetch(const Located& at) const noexcept
    {
        __builtin_prefetch(&slots_[at.hash & slot_mask_]);
        __builtin_prefetch(&lines_[at.line_hash & line_mask_]);
        // A neighbourhood at the edge of its filter line reaches into the next.
        const CellKey k = filter_key(at.key);
        const std::int64_t lo[3] = {saturating_add(k.x, -1) >> 4, saturating_add(k.y, -1) >> 4,
                                    saturating_add(k.z, -1) >> 4};
        const std::int64_t hi[3] = {saturating_add(k.x, 1) >> 4, saturating_add(k.y, 1) >> 4,
                                    saturating_add(k.z, 1) >> 4};
        if (lo[0] != hi[0] || lo[1] != hi[1] || lo[2] != hi[2]) [[unlikely]] {
            for (const std::int64_t x : {lo[0], hi[0]})
                for (const std::int64_t y : {lo[1], hi[1]})
                    for (const std::int64_t z : {lo[2], hi[2]}) __builtin_prefetch(&lines_[mix(x, y, z) & line_mask_]);
        }
    }

    // Second stage, once the slot has had time to arrive: starts loading the
    // record of the cell in the key's first slot, which probe compares.
    [[gnu::always_inline]] void prefetch_cell(const Located& at) const noexcept
    {
        const std::uint32_t cell = slots_[at.hash & slot_mask_];
        if (cell != kNone) __builtin_prefetch(&cells_[cell]);
    }

    // Members of a cell in filing order: first_member, then next_member until kNone.
    std::uint32_t first_member(std::uint32_t cell) const noexcept { return cells_[cell].first; }
    std::uint32_t next_member(std::uint32_t member) const noexcept { return next_[member]; }

    // False when no cell with this key exists; true may be a false hit.
    bool may_hold(const Located& at) const noexcept
    {
        const CellKey f = filter_key(at.key);
        return (line_of(at).words[pair_word(f.z)] >> pair_bit(f.x, f.y)) & 1u;
    }

    // False when none of the 27 cells around the key exists; true may be a
    // false hit. The usual case, all of them in the key's own filter line, is
    // answered here; the others fall to the general walk.
    bool neighbourhood_may_hold(const Located& at) const noexcept
    {
        const CellKey k = filter_key(at.key);
        const std::int64_t xl = saturating_add(k.x, -1) >> 1, xh = saturating_add(k.x, 1) >> 1;
        const std::int64_t yl = saturating_add(k.y, -1) >> 1, yh = saturating_add(k.y, 1) >> 1;
        const std::int64_t zl = saturating_add(k.z, -1) >> 1, zh = saturating_add(k.z, 1) >> 1;
        if ((xl >> 3) != (xh >> 3) || (yl >> 3) != (yh >> 3) || (zl >> 3) != (zh >> 3)) [[unlikely]] {
            return neighbourhood_may_hold_across_lines(at.key);
        }
        // The pairs of k - 1 and k + 1 cover k, so their line is k's own.
        const std::uint64_t x_bits = (1u << (xl & 7)) | (1u << (xh & 7));
        const std::uint64_t rows = x_bits * ((std::uint64_t{1} << (8 * (yl & 7))) | (std::uint64_t{1} << (8 * (yh & 7))));
        const Line& line = line_of(at);
        return ((line.words[zl & 7] | line.words[zh & 7]) & rows) != 0;
    }
    bool neighbourhood_may_hold(const CellKey& k) const noexcept { return neighbourhood_may_hold(locate(k)); }

private:
    struct Cell {
        CellKey key;
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
    };

    // The filter: one bit per pair of cells along each axis (2 x 2 x 2 cells),
    // a cache line of 8 words per 16 x 16 x 16 cells, the line chosen by hash.
    // The 27 cells around a cell then fall in one line seven times in eight per
    // axis, so a neighbourhood costs about one memory access.
    struct alignas(64) Line {
        std::uint64_t words[8] = {};  // word: pair z; bit: pair x | pair y << 3
    };
    std::uint64_t mix(std::int64_t x, std::int64_t y, std::int64_t z) const noexcept
    {
        std::uint64_t h = seed_ ^ (static_cast<std::uint64_t>(x) * 0x9e3779b97f4a7c15ULL) ^
                          (static_cast<std::uint64_t>(y) * 0xc2b2ae3d27d4eb4fULL) ^
                          (static_cast<std::uint64_t>(z) * 0x165667b19e3779f9ULL);
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 32;
        return h;
    }

    // The filter's own coordinates: the key one cell up, so that the
    // neighbourhood of key 0 (the origin's own cell, where many points of a
    // model fall on some axis) lies within one line. The neighbourhoods that
    // straddle two lines are then those of keys 14 and 15 (mod 16).
    static CellKey filter_key(const CellKey& k) noexcept { return offset_cell(k, 1, 1, 1); }

    static unsigned pair_word(std::int64_t z) noexcept { return static_cast<unsigned>((z >> 1) & 7); }
    static unsigned pair_bit(std::int64_t x, std::int64_t y) noexcept
    {
        return static_cast<unsigned>(((x >> 1) & 7) | (((y >> 1) & 7) << 3));
    }
    const Line& line_of(const Located& at) const noexcept { return lines_[at.line_hash & line_mask_]; }

    void mark(const Located& at) noexcept
    {
        const CellKey f = filter_key(at.key);
        lines_[at.line_hash & line_mask_].words[pair_word(f.z)] |= std::uint64_t{1} << pair_bit(f.x, f.y);
    }

    bool neighbourhood_may_hold_across_lines(const CellKey& k) const noexcept;
    std::uint32_t new_cell(const Located& at, std::size_t slot, std::uint32_t member);
    void grow_slots();
    void grow_lines();

    std::uint64_t seed_ = hash_seed();
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> slots_;
    std::size_t slot_mask_ = 0;
    std::vector<Line> lines_;
    std::size_t line_mask_ = 0;
};

}  // namespace morvalden
