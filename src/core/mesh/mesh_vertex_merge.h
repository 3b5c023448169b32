#pragma once
// Merging of coincident vertices on a fine grid scaled to the mesh, so that the
// edge analyses see a mesh whose faces were tessellated separately (duplicated
// vertices along shared edges) as one connected surface, without welding it.

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct MergedVertices {
    std::vector<std::uint32_t> of_position;  // merged vertex number of every position
    std::vector<Vec3> representative;        // first position of every merged vertex
};

// One merged vertex per grid cell of size max(extent * 1e-6, 1e-9), numbered in
// order of first use. A position whose cell key saturated or came from a
// not-a-number coordinate stays a vertex of its own, and so does every position
// when an infinite coordinate leaves no usable grid.
MergedVertices merge_coincident_vertices(std::span<const Vec3> positions);

// Vertex number of every position: equal numbers for bit-identical positions
// (so -0.0 and 0.0 stay apart, as in a point key), numbered by first
// occurrence. One flat table of two slots a position over the position
// indices, 16-bit slots where they hold every index: a few bytes a position.
// Throws when there are more positions than a 32-bit number holds.
std::vector<std::uint32_t> weld_positions_exactly(std::span<const Vec3> positions);

// The same weld, with hashes[i] a hash of point_key(positions[i]) worked out
// beforehand (equal keys, equal hashes; its high bits index the table): the
// same numbers, without hashing the positions again. Throws when the counts
// differ.
std::vector<std::uint32_t> weld_positions_exactly(std::span<const Vec3> positions, std::span<const std::uint64_t> hashes);

}  // namespace morvalden
