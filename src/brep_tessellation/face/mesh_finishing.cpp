#include "brep_tessellation/face/mesh_finishing.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "uv_meshing/pole/poles.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/mesh/mesh_weld.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kNoComponent = std::numeric_limits<std::uint64_t>::max();

struct EdgeUse {
    std::uint64_t triangle = 0;
    bool ascending = false;  // the triangle runs the edge from its smaller to its larger index
};

// Only edges of exactly two uses connect triangles, so two uses are all that
// is kept; the count tells a third apart.
struct EdgeUses {
    std::array<EdgeUse, 2> uses{};
    std::uint32_t count = 0;
};

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) noexcept
{
    const std::uint32_t lo = a < b ? a : b;
    const std::uint32_t hi = a < b ? b : a;
    return (std::uint64_t{lo} << 32) | hi;
}

class EdgeTable {
public:
    explicit EdgeTable(const std::vector<std::uint32_t>& indices) : map_(indices.size())
    {
        const std::uint64_t triangles = indices.size() / 3;
        for (std::uint64_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = indices[3 * t + k];
                const std::uint32_t b = indices[3 * t + (k + 1) % 3];
                if (a == b) continue;
                const std::uint32_t slot = map_.insert(edge_key(a, b), static_cast<std::uint32_t>(edges_.size()));
                if (slot == edges_.size()) edges_.emplace_back();
                EdgeUses& e = edges_[slot];
                if (e.count < 2) e.uses[e.count] = {t, a < b};
                if (e.count < 3) ++e.count;
            }
        }
    }

    // The uses of edge {a, b} when exactly two triangles share it.
    EdgeUses* shared_by_two(std::uint32_t a, std::uint32_t b) noexcept
    {
        const std::uint32_t slot = map_.find(edge_key(a, b));
        if (slot == decltype(map_)::kAbsent || edges_[slot].count != 2) return nullptr;
        return &edges_[slot];
    }

private:
    FlatIndexMap<std::uint64_t, WordHash> map_;
    std::vector<EdgeUses> edges_;
};

std::uint32_t corner(const std::vector<std::uint32_t>& indices, std::uint64_t t, int k)
{
    return indices[static_cast<std::size_t>(3 * t + static_cast<std::uint64_t>(k % 3))];
}

// Swaps the triangle's second and third index and rewrites its recorded
// directions on its edges.
void flip_triangle(std::vector<std::uint32_t>& indices, EdgeTable& edges, std::uint64_t t)
{
    std::swap(indices[3 * t + 1], indices[3 * t + 2]);
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = corner(indices, t, k);
        const std::uint32_t b = corner(indices, t, k + 1);
        if (a == b) continue;
        EdgeUses* e = edges.shared_by_two(a, b);
        if (e == nullptr) continue;
        for (EdgeUse& use : e->uses) {
            if (use.triangle == t) use.ascending = a < b;
        }
    }
}

// Component numbers by a depth-first walk across edges of two uses.
std::vector<std::uint64_t> propagate_winding(std::vector<std::uint32_t>& indices)
{
    const std::uint64_t triangles = indices.size() / 3;
    EdgeTable edges(indices);
    std::vector<std::uint64_t> component(triangles, kNoComponent);
    std::vector<std::uint64_t> stack;
    std::uint64_t next = 0;
    for (std::uint64_t s = 0; s < triangles; ++s) {
        if (component[s] != kNoComponent) continue;
        const std::uint64_t c = next++;
        component[s] = c;
        stack.push_back(s);
        while (!stack.empty()) {
            const std::uint64_t t = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = corner(indices, t, k);
                const std::uint32_t b = corner(indices, t, k + 1);
                if (a == b) continue;
                const EdgeUses* e = edges.shared_by_two(a, b);
                if (e == nullptr) continue;
                const EdgeUse& other = e->uses[0].triangle == t ? e->uses[1] : e->uses[0];
                const std::uint64_t o = other.triangle;
                if (o == t || component[o] != kNoComponent) continue;
                if ((a < b) == other.ascending) flip_triangle(indices, edges, o);
                component[o] = c;
                stack.push_back(o);
            }
        }
    }
    return component;
}

void vote_by_normals(TriangleMesh& piece, const std::vector<std::uint64_t>& component)
{
    const std::uint64_t triangles = piece.indices.size() / 3;
    std::uint64_t components = 0;
    for (std::uint64_t c : component) components = std::max(components, c + 1);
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
    const std::vector<std::uint64_t> component = propagate_winding(piece.indices);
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
