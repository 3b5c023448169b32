#include "core/mesh/mesh_vertex_merge.h"

#include <algorithm>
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
// `key`: the numbers do not depend on the hash, only the probing does. Open
// addressing over the position indices themselves, plus one (0 marks a free
// slot), at most half full: exactly two slots a position, the start slot
// scaled from the hash's high bits, in the narrowest slots that hold every
// index. The table is cleared up front, a byte at a time for a large one:
// a power of two of 32-bit slots cleared up to four times the bytes.
template <class Slot, class HashOf>
void weld_positions_into(std::span<const Vec3> positions, const HashOf& hash_of, std::uint32_t* number)
{
    const std::size_t size = std::max<std::size_t>(16, 2 * positions.size());
    std::vector<Slot> slots(size, 0);
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < positions.size(); ++i) {
        const PointKey key = point_key(positions[i]);
        for (auto s = static_cast<std::size_t>((static_cast<HashProduct>(hash_of(i, key)) * size) >> 64);;
             s = s + 1 == size ? 0 : s + 1) {
            const std::uint32_t held = slots[s];
            if (held == 0) {
                slots[s] = static_cast<Slot>(i + 1);
                number[i] = count++;
                break;
            }
            if (point_key(positions[held - 1]) == key) {
                number[i] = number[held - 1];
                break;
            }
        }
    }
}

template <class HashOf>
std::vector<std::uint32_t> weld_positions_by(std::span<const Vec3> positions, const HashOf& hash_of)
{
    if (positions.size() >= std::numeric_limits<std::uint32_t>::max()) fail("exact weld: too many mesh vertices");
    std::vector<std::uint32_t> number(positions.size());
    if (positions.size() <= std::numeric_limits<std::uint16_t>::max()) {
        weld_positions_into<std::uint16_t>(positions, hash_of, number.data());
    } else {
        weld_positions_into<std::uint32_t>(positions, hash_of, number.data());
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
