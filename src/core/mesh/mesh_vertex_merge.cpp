#include "core/mesh/mesh_vertex_merge.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/bounds.h"
#include "core/error.h"
#include "core/grid_cells.h"
#include "core/index_room.h"
#include "core/point_hash.h"

namespace morvalden {

namespace {

// The slot of a cell key in a table of `mask` + 1 slots.
std::size_t cell_slot(const CellKey& k, std::uint64_t seed, std::size_t mask) noexcept
{
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(k.x) * 0x9e3779b97f4a7c15ULL) ^
                      (static_cast<std::uint64_t>(k.y) * 0xc2b2ae3d27d4eb4fULL) ^
                      (static_cast<std::uint64_t>(k.z) * 0x165667b19e3779f9ULL);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask;
}

}  // namespace

MergedVertices merge_coincident_vertices(std::span<const Vec3> positions)
{
    check_index_room(positions.size(), 0, "mesh vertex count");
    const Box3 box = box_of(positions);
    const double extent = box.largest_extent();
    const double product = extent * 1e-6;
    const double cell = product > 1e-9 ? product : 1e-9;
    const double scale = 1.0 / cell;
    // An infinite coordinate makes the extent infinite and every key 0: no
    // position can then be placed on the grid.
    const bool grid_usable = scale > 0.0;

    MergedVertices merged;
    merged.of_position.resize(positions.size());
    merged.representative.reserve(positions.size());
    // Open addressing over the merged vertices by their cell keys, at most
    // half full: sized once for every position in a cell of its own. Only the
    // key of a cell is asked for, never its neighbours.
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    const std::size_t capacity = grid_usable ? std::bit_ceil(std::max<std::size_t>(16, 2 * positions.size())) : 0;
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, kFree);
    std::vector<CellKey> key_of;  // per merged vertex (unused for one whose key is unreliable)
    key_of.reserve(grid_usable ? positions.size() : 0);
    const std::uint64_t seed = hash_seed();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec3 p = positions[i];
        // A saturated or not-a-number component says nothing about where the
        // position lies, so such a key must not merge positions that may be far apart.
        const GridCell c = rounded_grid_cell(p, Vec3{}, scale);
        const auto fresh = static_cast<std::uint32_t>(merged.representative.size());
        std::uint32_t number = fresh;
        if (grid_usable && c.reliable) {
            for (std::size_t s = cell_slot(c.key, seed, mask);; s = (s + 1) & mask) {
                const std::uint32_t held = slots[s];
                if (held == kFree) {
                    slots[s] = fresh;
                    break;
                }
                if (key_of[held] == c.key) {
                    number = held;
                    break;
                }
            }
        }
        if (number == fresh) {
            merged.representative.push_back(p);
            if (grid_usable) key_of.push_back(c.key);
        }
        merged.of_position[i] = number;
    }
    return merged;
}

std::vector<std::uint32_t> weld_positions_exactly(std::span<const Vec3> positions)
{
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    if (positions.size() >= kFree) fail("exact weld: too many mesh vertices");
    // Open addressing over the position indices themselves, at most half full:
    // one flat array of 32-bit slots, sized once.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * positions.size()));
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, kFree);
    std::vector<std::uint32_t> number(positions.size());
    std::uint32_t count = 0;
    const PointKeyHash hash;
    for (std::uint32_t i = 0; i < positions.size(); ++i) {
        const PointKey key = point_key(positions[i]);
        for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t held = slots[s];
            if (held == kFree) {
                slots[s] = i;
                number[i] = count++;
                break;
            }
            if (point_key(positions[held]) == key) {
                number[i] = number[held];
                break;
            }
        }
    }
    return number;
}

}  // namespace morvalden
