#include "core/mesh/mesh_vertex_merge.h"

#include <limits>

#include "core/bounds.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {

namespace {

// A saturated or not-a-number component says nothing about where the position
// lies, so it must not merge positions that may be far apart.
bool reliable_component(double scaled, std::int64_t key) noexcept
{
    return scaled == scaled && key != std::numeric_limits<std::int64_t>::max() &&
           key != std::numeric_limits<std::int64_t>::min();
}

}  // namespace

MergedVertices merge_coincident_vertices(std::span<const Vec3> positions)
{
    if (positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fail("mesh vertex count exceeds the 32-bit index range");
    }
    const Box3 box = box_of(positions);
    const double extent = box.largest_extent();
    const double product = extent * 1e-6;
    const double cell = product > 1e-9 ? product : 1e-9;
    const double scale = 1.0 / cell;
    // An infinite coordinate makes the extent infinite and every key 0: no
    // position can then be placed on the grid.
    const bool grid_usable = scale > 0.0;

    const auto key_of = [scale, grid_usable](Vec3 p, bool& reliable) {
        const Vec3 scaled = p * scale;
        const CellKey key{saturating_round<std::int64_t>(scaled.x), saturating_round<std::int64_t>(scaled.y),
                          saturating_round<std::int64_t>(scaled.z)};
        reliable = grid_usable && reliable_component(scaled.x, key.x) && reliable_component(scaled.y, key.y) &&
                   reliable_component(scaled.z, key.z);
        return key;
    };

    MergedVertices merged;
    merged.of_position.resize(positions.size());
    merged.representative.reserve(positions.size());  // the worst case; pages never written cost nothing
    FlatIndexMap<CellKey, CellKeyHash> cells;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec3 p = positions[i];
        bool reliable = true;
        const CellKey key = key_of(p, reliable);
        const auto fresh = static_cast<std::uint32_t>(merged.representative.size());
        const std::uint32_t number = reliable ? cells.insert(key, fresh) : fresh;
        if (number == fresh) merged.representative.push_back(p);
        merged.of_position[i] = number;
    }
    return merged;
}

}  // namespace morvalden
