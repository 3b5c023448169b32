#pragma once

// One read over a mesh's triangle corners for the two things most passes
// test before they trust them: that every corner names a vertex, and where
// the first triangle that names one vertex twice lies.

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvalden {

struct TriangleIndexScan {
    bool in_range = true;             // every corner below the vertex count
    std::size_t first_repeating = 0;  // start of the first triangle naming a vertex twice, else the length
};

// Over the whole triangles of `indices`; a trailing partial triangle is not read.
TriangleIndexScan scan_triangle_indices(std::span<const std::uint32_t> indices, std::size_t vertices) noexcept;

// Whether every corner of the whole triangles of `indices` is below `vertices`.
bool triangle_indices_below(std::span<const std::uint32_t> indices, std::size_t vertices) noexcept;

}  // namespace morvalden
