#include "core/mesh/triangle_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/error.h"
#include "core/bounds.h"
#include "core/numeric.h"
#include "core/vector_room.h"

namespace morvalden {

namespace {

const Color4f kOpaqueWhite{};

}  // namespace

std::uint32_t push_vertex(TriangleMesh& mesh, Vec3 position, Vec3 normal, Vec2 uv)
{
    check_vertex_index_room(mesh.positions.size(), 1);
    const auto index = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    mesh.uvs.push_back(uv);
    return index;
}

void push_triangle_indices(TriangleMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

bool add_flat_triangle(TriangleMesh& mesh, Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 n = cross(b - a, c - a);
    const double l = length(n);
    if (!(l > 1e-30)) return false;
    check_vertex_index_room(mesh.positions.size(), 3);
    const auto k = static_cast<std::uint32_t>(mesh.positions.size());
    const Vec3 unit = n / l;
    mesh.positions.insert(mesh.positions.end(), {a, b, c});
    mesh.normals.insert(mesh.normals.end(), {unit, unit, unit});
    push_triangle_indices(mesh, k, k + 1, k + 2);
    return true;
}

std::size_t drop_degenerate_triangles(TriangleMesh& mesh)
{
    std::vector<std::uint32_t>& idx = mesh.indices;
    const std::size_t whole = mesh.triangle_count() * 3;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
        if (a == b || b == c || a == c) continue;
        idx[kept] = a;
        idx[kept + 1] = b;
        idx[kept + 2] = c;
        kept += 3;
    }
    idx.resize(kept);
    return kept;
}

void append_mesh(TriangleMesh& mesh, const TriangleMesh& other)
{
    if (&mesh == &other) {
        // Appending a list to itself would read from storage that the append reallocates.
        const TriangleMesh copy = other;
        append_mesh(mesh, copy);
        return;
    }
    const std::size_t k = mesh.positions.size();
    mesh.positions.insert(mesh.positions.end(), other.positions.begin(), other.positions.end());
    mesh.normals.insert(mesh.normals.end(), other.normals.begin(), other.normals.end());
    mesh.uvs.insert(mesh.uvs.end(), other.uvs.begin(), other.uvs.end());

    if (!mesh.colors.empty() || !other.colors.empty()) {
        // Colours stay one per position where either side had any: the receiving
        // side's list is first brought to its own vertex count.
        const std::size_t added = other.colors.empty() ? other.positions.size() : other.colors.size();
        mesh.colors.reserve(k + added);
        mesh.colors.resize(k, kOpaqueWhite);
        if (!other.colors.empty()) {
            mesh.colors.insert(mesh.colors.end(), other.colors.begin(), other.colors.end());
        } else {
            mesh.colors.resize(k + added, kOpaqueWhite);
        }
    }

    if (!other.uvs.empty()) mesh.has_uvs = other.has_uvs;

    // The offset wraps like any unsigned 32-bit index arithmetic.
    const auto offset = static_cast<std::uint32_t>(k);
    // Grown geometrically: a mesh assembled from many small parts would
    // otherwise be copied whole on every append.
    make_room(mesh.indices, other.indices.size());
    // Copied in one piece and offset in place, not pushed one by one.
    const std::size_t start = mesh.indices.size();
    mesh.indices.insert(mesh.indices.end(), other.indices.begin(), other.indices.end());
    std::uint32_t* out = mesh.indices.data() + start;
    const std::size_t added = other.indices.size();
    // Four indices to an instruction, which the compiler does not do itself
    // at the build's optimisation level.
    using Words = std::uint32_t __attribute__((vector_size(16)));
    const Words shift = Words{} + offset;
    std::size_t c = 0;
    for (; c + 4 <= added; c += 4) {
        Words w;
        std::memcpy(&w, out + c, sizeof w);
        w += shift;
        std::memcpy(out + c, &w, sizeof w);
    }
    for (; c < added; ++c) out[c] += offset;
}

void append_mesh(TriangleMesh& mesh, TriangleMesh&& other)
{
    if (!mesh.positions.empty() || !mesh.normals.empty() || !mesh.uvs.empty() || !mesh.colors.empty() ||
        !mesh.indices.empty()) {
        append_mesh(mesh, std::as_const(other));
        return;
    }
    // Nothing to keep and no offset: the result is `other` as it is, but for the
    // flag, which a side without texture coordinates leaves alone.
    const bool has_uvs = other.uvs.empty() ? mesh.has_uvs : other.has_uvs;
    mesh = std::move(other);
    mesh.has_uvs = has_uvs;
}

std::array<Vec3, 3> triangle_corner_positions(const TriangleMesh& mesh, std::size_t triangle)
{
    check_index(triangle, mesh.triangle_count(), "mesh triangle");
    std::array<Vec3, 3> corners;
    for (std::size_t j = 0; j < 3; ++j) {
        const std::uint32_t v = mesh.indices[triangle * 3 + j];
        check_index(v, mesh.positions.size(), "mesh position");
        corners[j] = mesh.positions[v];
    }
    return corners;
}

void transform_mesh_in_place(TriangleMesh& mesh, const Transform& transform)
{
    for (Vec3& p : mesh.positions) p = apply_point(transform, p);

    const NormalTransform map = normal_transform_of(transform);
    for (Vec3& n : mesh.normals) {
        // A singular linear part has no inverse: its normals fall back like a zero-length result.
        n = map.singular ? Vec3{0.0, 0.0, 1.0} : normalized_or_z(apply_normal_transform(map, n));
    }

    if (map.mirrors) {
        const std::size_t whole = mesh.triangle_count() * 3;
        for (std::size_t i = 0; i < whole; i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    }
}

void flip_mesh(TriangleMesh& mesh)
{
    const std::size_t whole = mesh.triangle_count() * 3;
    for (std::size_t i = 0; i < whole; i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    for (Vec3& n : mesh.normals) n = -n;
}

void orient_triangles_to_normals(TriangleMesh& mesh)
{
    const std::size_t whole = mesh.triangle_count() * 3;
    // Checked before any change so that a bad index leaves the mesh as it was.
    for (std::size_t i = 0; i < whole; ++i) {
        check_index(mesh.indices[i], mesh.positions.size(), "mesh position");
        check_index(mesh.indices[i], mesh.normals.size(), "mesh normal");
    }
    const std::vector<Vec3>& p = mesh.positions;
    const std::vector<Vec3>& n = mesh.normals;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t i0 = mesh.indices[i], i1 = mesh.indices[i + 1], i2 = mesh.indices[i + 2];
        const Vec3 f = cross(p[i1] - p[i0], p[i2] - p[i0]);
        const Vec3 s = n[i0] + n[i1] + n[i2];
        if (dot(f, s) < 0.0) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    }
}

void compute_vertex_normals(TriangleMesh& mesh)
{
    const std::vector<Vec3>& p = mesh.positions;
    // Built aside so that a bad index leaves the old normals in place.
    std::vector<Vec3> sums(p.size());
    const std::size_t whole = mesh.triangle_count() * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t i0 = mesh.indices[i], i1 = mesh.indices[i + 1], i2 = mesh.indices[i + 2];
        check_index(i0, p.size(), "mesh position");
        check_index(i1, p.size(), "mesh position");
        check_index(i2, p.size(), "mesh position");
        // Unnormalised: larger triangles weigh more.
        const Vec3 f = cross(p[i1] - p[i0], p[i2] - p[i0]);
        sums[i0] += f;
        sums[i1] += f;
        sums[i2] += f;
    }
    for (Vec3& s : sums) s = normalized_or_z(s);
    mesh.normals = std::move(sums);
}

std::pair<Vec2, Vec2> bounds_2d_of_point_lists(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> inner)
{
    Box2 box;
    for (Vec2 q : outer) box.add(q);
    for (const std::vector<Vec2>& list : inner) {
        for (Vec2 q : list) box.add(q);
    }
    return {box.min, box.max};
}

}  // namespace morvalden
