#pragma once
// The indexed triangle mesh of the whole system and its basic operations.
// A per-vertex list (normals, uvs, colors) counts only when it holds exactly one
// entry per position. Front faces wind counter-clockwise: the face normal of
// (p0, p1, p2) is (p1 - p0) x (p2 - p0). Operations that dereference indices
// throw InternalError on an index out of range.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/index_room.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct Color4f {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    friend bool operator==(const Color4f&, const Color4f&) = default;
};

struct TriangleMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Color4f> colors;
    std::vector<std::uint32_t> indices;  // three per triangle; a trailing partial triangle is ignored
    bool has_uvs = false;

    std::size_t triangle_count() const noexcept { return indices.size() / 3; }

    friend bool operator==(const TriangleMesh&, const TriangleMesh&) = default;
};

// Throws InternalError unless a mesh of vertex_count vertices can take `added`
// more and still name each of them (core/index_room.h: at most 0xFFFFFFFF).
inline void check_vertex_index_room(std::uint64_t vertex_count, std::uint64_t added)
{
    check_index_room(vertex_count, added, "mesh vertex count");
}
// Appends a position, a normal and a uv; returns the new vertex's index.
std::uint32_t push_vertex(TriangleMesh& mesh, Vec3 position, Vec3 normal, Vec2 uv);
void push_triangle_indices(TriangleMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c);
// Three new vertices with the face normal; false (mesh unchanged) when the cross
// product is not longer than 1e-30.
bool add_flat_triangle(TriangleMesh& mesh, Vec3 a, Vec3 b, Vec3 c);
// Removes triangles that name one vertex twice; returns the new index count.
std::size_t drop_degenerate_triangles(TriangleMesh& mesh);
void append_mesh(TriangleMesh& mesh, const TriangleMesh& other);
// The same, but onto a mesh with every list empty `other` is moved, not copied.
void append_mesh(TriangleMesh& mesh, TriangleMesh&& other);
std::array<Vec3, 3> triangle_corner_positions(const TriangleMesh& mesh, std::size_t triangle);
// Normals go through the inverse transpose of the linear part (normalised; (0, 0, 1)
// when singular or too short); a mirroring transform also reverses the windings.
void transform_mesh_in_place(TriangleMesh& mesh, const Transform& transform);
void flip_mesh(TriangleMesh& mesh);
// Reverses each triangle whose face normal points against the sum of its vertex
// normals. Needs a normal for every vertex it names.
void orient_triangles_to_normals(TriangleMesh& mesh);
// Area-weighted smooth normals, one per position.
void compute_vertex_normals(TriangleMesh& mesh);
// Box of (u, v) points, NaN ignored; (+inf, +inf)-(-inf, -inf) when empty.
std::pair<Vec2, Vec2> bounds_2d_of_point_lists(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> inner);

}  // namespace morvalden
