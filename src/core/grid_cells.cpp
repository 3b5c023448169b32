#include "core/grid_cells.h"

#include <bit>

#include "core/error.h"

namespace morvalden {

namespace {

std::size_t power_of_two_at_least(std::size_t n, std::size_t least)
{
    std::size_t p = least;
    while (p < n) {
        if (p > std::numeric_limits<std::size_t>::max() / 4) fail("grid cells: too many cells");
        p *= 2;
    }
    return p;
}

// The pairs of cells that the cells k - 1, k, k + 1 fall in: always two
// neighbouring pairs (with a saturated k possibly one), in one line of the
// filter or, when they straddle its edge, in two. Each line's pairs are bits
// (pair & 7) * stride: stride 1 gives the x bits of a row and the z words,
// stride 8 the y rows, so that an x mask times a y mask lays them out as bit
// x | y << 3.
struct AxisPairs {
    std::int64_t line[2] = {0, 0};  // pair >> 3
    std::uint64_t bits[2] = {0, 0};
    unsigned count = 0;
};

AxisPairs axis_pairs(std::int64_t k, unsigned stride) noexcept
{
    const std::int64_t lo = saturating_add(k, -1) >> 1;
    const std::int64_t hi = saturating_add(k, 1) >> 1;
    const auto bit = [stride](std::int64_t pair) {
        return std::uint64_t{1} << (static_cast<unsigned>(pair & 7) * stride);
    };
    AxisPairs a;
    a.line[0] = lo >> 3;
    a.bits[0] = bit(lo);
    if ((hi >> 3) == a.line[0]) {
        a.bits[0] |= bit(hi);
        a.count = 1;
    } else {
        a.line[1] = hi >> 3;
        a.bits[1] = bit(hi);
        a.count = 2;
    }
    return a;
}

}  // namespace

GridCells::GridCells(std::size_t expected_cells)
{
    // The records are reserved too: grown one at a time, they would be
    // copied about once over by the doublings.
    cells_.reserve(expected_cells);
    next_.reserve(expected_cells);
    const std::size_t slots = power_of_two_at_least(expected_cells + expected_cells / 3, 16);
    slots_.assign(slots, kNone);
    slot_mask_ = slots - 1;
    // A line per four cells at most, as new_cell keeps it: sized for fewer,
    // the filter would be rebuilt while the expected cells are filed.
    const std::size_t lines = power_of_two_at_least(expected_cells / 4, 4);
    lines_.assign(lines, Line{});
    line_mask_ = lines - 1;
}

bool GridCells::neighbourhood_may_hold_across_lines(const CellKey& key) const noexcept
{
    const CellKey k = filter_key(key);
    const AxisPairs ax = axis_pairs(k.x, 1);
    const AxisPairs ay = axis_pairs(k.y, 8);
    const AxisPairs az = axis_pairs(k.z, 1);
    for (unsigned i = 0; i < ax.count; ++i)
        for (unsigned j = 0; j < ay.count; ++j) {
            const std::uint64_t rows = ax.bits[i] * ay.bits[j];
            for (unsigned l = 0; l < az.count; ++l) {
                const Line& line = lines_[mix(ax.line[i], ay.line[j], az.line[l]) & line_mask_];
                for (std::uint64_t words = az.bits[l]; words != 0; words &= words - 1) {
                    if (line.words[std::countr_zero(words)] & rows) return true;
                }
            }
        }
    return false;
}

std::uint32_t GridCells::new_cell(const Located& at, std::size_t slot, std::uint32_t member)
{
    const auto cell = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back({at.key, member, member});
    if (cells_.size() * 4 > slots_.size() * 3) {
        grow_slots();
    } else {
        slots_[slot] = cell;
    }
    // A line per four cells keeps false hits rare: a neighbourhood covers 8 of a
    // line's 512 bits.
    if (cells_.size() > lines_.size() * 4) {
        grow_lines();
    } else {
        mark(at);
    }
    return cell;
}

// Both rebuilds file every cell, the new one included.
void GridCells::grow_slots()
{
    const std::size_t size = power_of_two_at_least(slots_.size() * 2, 16);
    slots_.assign(size, kNone);
    slot_mask_ = size - 1;
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        std::size_t i = locate(cells_[c].key).hash & slot_mask_;
        while (slots_[i] != kNone) i = (i + 1) & slot_mask_;
        slots_[i] = static_cast<std::uint32_t>(c);
    }
}

void GridCells::grow_lines()
{
    const std::size_t size = power_of_two_at_least(cells_.size() / 2, 4);
    lines_.assign(size, Line{});
    line_mask_ = size - 1;
    for (const Cell& c : cells_) mark(locate(c.key));
}

}  // namespace morvalden
