#include "core/mesh/mesh_vertex_merge.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/bounds.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/grid_cells.h"
#include "core/index_room.h"
#include "core/point_hash.h"

namespace morvalden {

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
    // The merged vertex of each cell key met so far, sized once for every
    // position in a cell of its own. Only the key of a cell is asked for,
    // never its neighbours.
    FlatIndexMap<CellKey, CellKeyHash> number_of_cell(grid_usable ? positions.size() : 0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec3 p = positions[i];
        // A saturated or not-a-number component says nothing about where the
        // position lies, so such a key must not merge positions that may be far apart.
        const GridCell c = rounded_grid_cell(p, Vec3{}, scale);
        const auto fresh = static_cast<std::uint32_t>(merged.representative.size());
        std::uint32_t number = fresh;
        if (grid_usable && c.reliable) {
            number = number_of_cell.insert(c.key, fresh);
        }
        if (number == fresh) merged.representative.push_back(p);
        merged.of_position[i] = number;
    }
    return merged;
}

namespace {

// The exact weld with hash_of(i, key) the hash of position i, whose key is
// `key`: the numbers do not depend on the hash, only the probing does.
template <class HashOf>
std::vector<std::uint32_t> weld_positions_by(std::span<const Vec3> positions, const HashOf& hash_of)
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
    for (std::uint32_t i = 0; i < positions.size(); ++i) {
        const PointKey key = point_key(positions[i]);
        for (std::size_t s = hash_of(i, key) & mask;; s = (s + 1) & mask) {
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

}  // namespace

std::vector<std::uint32_t> weld_positions_exactly(std::span<const Vec3> positions)
{
    const PointKeyHash hash;
    return weld_positions_by(positions, [&](std::uint32_t, const PointKey& key) { return hash(key); });
}

std::vector<std::uint32_t> weld_positions_exactly(std::span<const Vec3> positions, std::span<const std::uint64_t> hashes)
{
    if (hashes.size() != positions.size()) fail("exact weld: one hash per position expected");
    return weld_positions_by(positions, [&](std::uint32_t i, const PointKey&) { return hashes[i]; });
}

}  // namespace morvalden
