#include "brep_tessellation/face/mesh_finishing.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "uv_meshing/pole/poles.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_weld.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kNoComponent = std::numeric_limits<std::uint32_t>::max();

// The corners (positions in the index list) at each vertex, flattened: those
// of vertex v are corners[first[v] .. first[v + 1]), in increasing order.
// A vertex meets few triangles, so an edge's uses are found by scanning one
// endpoint's corners, with no table of edges to build.
struct VertexCorners {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> corners;
};

VertexCorners corners_by_vertex(const std::vector<std::uint32_t>& indices, std::size_t vertices)
{
    if (indices.size() >= std::numeric_limits<std::uint32_t>::max()) fail("orient piece triangles: too many triangles");
    VertexCorners out;
    out.first.assign(vertices + 1, 0);
    for (const std::uint32_t v : indices) {
        if (v >= vertices) check_index(v, vertices, "piece vertex");
        ++out.first[v + 1];
    }
    for (std::size_t v = 0; v < vertices; ++v) out.first[v + 1] += out.first[v];
    out.corners.resize(indices.size());
    std::vector<std::uint32_t> fill(out.first.begin(), out.first.end() - 1);
    for (std::size_t c = 0; c < indices.size(); ++c) out.corners[fill[indices[c]]++] = static_cast<std::uint32_t>(c);
    return out;
}

std::uint32_t corner(const std::vector<std::uint32_t>& indices, std::size_t t, int k)
{
    return indices[3 * t + static_cast<std::size_t>(k % 3)];
}

struct EdgeUse {
    std::uint32_t triangle = 0;
    bool ascending = false;  // the triangle now runs the edge from its smaller to its larger index
};

// The two uses of edge {a, b} (a != b) when exactly two triangle sides run
// along it; false for one use or three and more. A use's direction is read
// from the triangle's current winding.
bool shared_by_two(const std::vector<std::uint32_t>& indices, const VertexCorners& at, std::uint32_t a,
                   std::uint32_t b, std::array<EdgeUse, 2>& uses)
{
    // From the endpoint with fewer corners: a pole's fan meets many.
    if (at.first[b + 1] - at.first[b] < at.first[a + 1] - at.first[a]) std::swap(a, b);
    int count = 0;
    for (std::uint32_t i = at.first[a]; i < at.first[a + 1]; ++i) {
        const std::uint32_t c = at.corners[i];
        const std::uint32_t t = c / 3;
        const int k = static_cast<int>(c % 3);
        // The side leaving corner c, and the side arriving at it: each use
        // of the edge is met exactly once, from its endpoint a.
        if (corner(indices, t, k + 1) == b) {
            if (count == 2) return false;
            uses[static_cast<std::size_t>(count++)] = {t, a < b};
        }
        if (corner(indices, t, k + 2) == b) {
            if (count == 2) return false;
            uses[static_cast<std::size_t>(count++)] = {t, b < a};
        }
    }
    return count == 2;
}

// Component numbers by a depth-first walk across edges of two uses.
std::vector<std::uint32_t> propagate_winding(std::vector<std::uint32_t>& indices, std::size_t vertices)
{
    const std::size_t triangles = indices.size() / 3;
    const VertexCorners at = corners_by_vertex(indices, vertices);
    std::vector<std::uint32_t> component(triangles, kNoComponent);
    std::vector<std::uint32_t> stack;
    std::uint32_t next = 0;
    std::array<EdgeUse, 2> uses{};
    for (std::size_t s = 0; s < triangles; ++s) {
        if (component[s] != kNoComponent) continue;
        const std::uint32_t c = next++;
        component[s] = c;
        stack.push_back(static_cast<std::uint32_t>(s));
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = corner(indices, t, k);
                const std::uint32_t b = corner(indices, t, k + 1);
                if (a == b || !shared_by_two(indices, at, a, b, uses)) continue;
                const EdgeUse& other = uses[0].triangle == t ? uses[1] : uses[0];
                const std::uint32_t o = other.triangle;
                if (o == t || component[o] != kNoComponent) continue;
                if ((a < b) == other.ascending) std::swap(indices[3 * o + 1], indices[3 * o + 2]);
                component[o] = c;
                stack.push_back(o);
            }
        }
    }
    return component;
}

void vote_by_normals(TriangleMesh& piece, const std::vector<std::uint32_t>& component)
{
    const std::uint64_t triangles = piece.indices.size() / 3;
    std::uint64_t components = 0;
    for (std::uint32_t c : component) components = std::max<std::uint64_t>(components, std::uint64_t{c} + 1);
    std::vector<double> score(components, 0.0);
    const std::uint64_t n = piece.positions.size();
    for (std::uint64_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = corner(piece.indices, t, 0);
        const std::uint32_t b = corner(piece.indices, t, 1);
        const std::uint32_t d = corner(piece.indices, t, 2);
        check_index(a, n, "piece vertex");
        check_index(b, n, "piece vertex");
        check_index(d, n, "piece vertex");
        const Vec3 normals = piece.normals[a] + piece.normals[b] + piece.normals[d];
        const Vec3 area = cross(piece.positions[b] - piece.positions[a], piece.positions[d] - piece.positions[a]);
        score[component[t]] += dot(normals, area);
    }
    for (std::uint64_t t = 0; t < triangles; ++t) {
        if (score[component[t]] < 0.0) std::swap(piece.indices[3 * t + 1], piece.indices[3 * t + 2]);
    }
}

}  // namespace

void orient_piece_triangles(TriangleMesh& piece)
{
    if (piece.indices.size() < 3) return;
    const std::vector<std::uint32_t> component = propagate_winding(piece.indices, piece.positions.size());
    if (piece.normals.size() == piece.positions.size()) vote_by_normals(piece, component);
}

void finish_and_append_piece(TriangleMesh& combined, TriangleMesh piece, std::uint8_t sense)
{
    if (sense != 0) flip_mesh(piece);
    const double weld_tolerance = 1e-6 * box_of(piece.positions).largest_extent();
    const TriangleMesh before_weld = piece;
    weld_mesh_positions(piece, weld_tolerance);
    const std::uint64_t welded_vertices = piece.positions.size();
    split_vertices_by_normal_groups(piece, before_weld);
    drop_collapsed_triangles(piece, welded_vertices);
    orient_piece_triangles(piece);
    check_pole_fan_normals(piece);
    append_mesh(combined, piece);
}

}  // namespace morvalden
