#pragma once
// The indexed triangle mesh of the whole system and its basic operations.
// A per-vertex list (normals, uvs, colors) counts only when it holds exactly one
// entry per position. Front faces wind counter-clockwise.

#include <array>
#include <cstdint>
#include <vector>

#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct Color4f {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

struct TriangleMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Color4f> colors;
    std::vector<std::uint32_t> indices;  // three per triangle; a trailing partial triangle is ignored
    bool has_uvs = false;

    std::size_t triangle_count() const noexcept { return indices.size() / 3; }
};

}  // namespace morvalden
