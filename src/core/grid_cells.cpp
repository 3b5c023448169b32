#include "core/grid_cells.h"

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
// filter or, when they straddle its edge, in two.
struct AxisPairs {
    std::int64_t line[2] = {0, 0};  // pair >> 3
    unsigned mask[2] = {0, 0};      // bits (pair & 7) in each line
    unsigned count = 0;
};

AxisPairs axis_pairs(std::int64_t k) noexcept
{
    AxisPairs a;
    for (const std::int64_t c : {saturating_add(k, -1), saturating_add(k, 1)}) {
        const std::int64_t pair = c >> 1;
        const std::int64_t line = pair >> 3;
        if (a.count == 0 || a.line[a.count - 1] != line) a.line[a.count++] = line;
        a.mask[a.count - 1] |= 1u << (pair & 7);
    }
    return a;
}

// Spreads an 8-bit mask of pair y to bits 8 y, so that x_mask * spread_rows(y_mask)
// lays the x and y masks out as bit x | y << 3.
constexpr std::uint64_t spread_rows(unsigned mask) noexcept
{
    std::uint64_t s = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (mask & (1u << i)) s |= std::uint64_t{1} << (8 * i);
    return s;
}

}  // namespace

GridCells::GridCells(std::size_t expected_cells)
{
    const std::size_t slots = power_of_two_at_least(expected_cells + expected_cells / 3, 16);
    slots_.assign(slots, kNone);
    slot_mask_ = slots - 1;
    const std::size_t lines = power_of_two_at_least(expected_cells / 16, 4);
    lines_.assign(lines, Line{});
    line_mask_ = lines - 1;
}

bool GridCells::neighbourhood_may_hold_across_lines(const CellKey& key) const noexcept
{
    const CellKey k = filter_key(key);
    const AxisPairs ax = axis_pairs(k.x);
    const AxisPairs ay = axis_pairs(k.y);
    const AxisPairs az = axis_pairs(k.z);
    for (unsigned i = 0; i < ax.count; ++i)
        for (unsigned j = 0; j < ay.count; ++j) {
            const std::uint64_t rows = ax.mask[i] * spread_rows(ay.mask[j]);
            for (unsigned l = 0; l < az.count; ++l) {
                const Line& line = lines_[mix(ax.line[i], ay.line[j], az.line[l]) & line_mask_];
                for (unsigned z = 0; z < 8; ++z) {
                    if (((az.mask[l] >> z) & 1u) && (line.words[z] & rows)) return true;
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
