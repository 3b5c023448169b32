#include "core/mesh/mesh_feature_edges.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/error.h"
#include "core/index_room.h"
#include "core/mesh/mesh_vertex_merge.h"

namespace morvalden {

namespace {

// A side of a non-degenerate triangle between two merged vertices, listed
// under the lesser of them.
struct ListedSide {
    std::uint32_t high;  // the greater merged vertex
    std::uint32_t side;  // 3 t + j, the side from corner j of triangle t
};

// Per greater vertex, the sides met along the edge to it from the current
// lesser vertex: stamped with that vertex plus one, their count and the
// first two.
struct EdgeTally {
    std::uint32_t stamp = 0;
    std::uint32_t uses = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

}  // namespace

// An edge is a feature when one side runs along it, or three or more (it is
// non-manifold whatever the normals), or two whose triangles' unit normals
// (the first use's against the second's) have a cosine below the threshold.
// Edges are reported in order of their first use, triangle by triangle, so
// that the output does not depend on how they are found: here by listing the
// sides under their lesser merged vertex (a counting sort, which keeps them
// in side order) and matching them by the greater one within that short
// list, in place of a table over all edges.
std::vector<Segment3> mesh_feature_edges(const TriangleMesh& mesh, double threshold)
{
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return {};
    check_index_room(mesh.indices.size(), 0, "mesh index count");
    const MergedVertices merged = merge_coincident_vertices(mesh.positions);
    const std::vector<Vec3>& p = mesh.positions;
    const std::size_t vertices = merged.representative.size();
    const std::size_t whole = mesh.triangle_count() * 3;
    const std::uint32_t* idx = mesh.indices.data();
    const std::uint32_t* of = merged.of_position.data();

    // The unit normal of every triangle; a degenerate one uses no edge.
    std::vector<Vec3> unit(whole / 3);
    std::vector<std::uint8_t> degenerate(whole / 3, 0);
    // Counted at v + 2 and summed, first[v + 1] is where the list of v starts;
    // filling advances it to where that list ends, the start of v + 1's.
    std::vector<std::uint32_t> first(vertices + 2, 0);
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t i[3] = {idx[t], idx[t + 1], idx[t + 2]};
        for (std::uint32_t v : i) check_index(v, p.size(), "mesh position");
        const Vec3 n = cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
        const double l = length(n);
        if (!(l > 1e-30)) {
            degenerate[t / 3] = 1;
            continue;
        }
        unit[t / 3] = n / l;
        const std::uint32_t m[3] = {of[i[0]], of[i[1]], of[i[2]]};
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = m[j], b = m[j == 2 ? 0 : j + 1];
            if (a != b) ++first[std::size_t{std::min(a, b)} + 2];
        }
    }
    for (std::size_t v = 0; v < vertices; ++v) first[v + 2] += first[v + 1];
    // Every entry is written below before it is read.
    const std::unique_ptr<ListedSide[]> listed(new ListedSide[first[vertices + 1]]);
    for (std::size_t t = 0; t < whole; t += 3) {
        if (degenerate[t / 3]) continue;
        const std::uint32_t m[3] = {of[idx[t]], of[idx[t + 1]], of[idx[t + 2]]};
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = m[j], b = m[j == 2 ? 0 : j + 1];
            if (a != b) listed[first[std::size_t{std::min(a, b)} + 1]++] = {std::max(a, b), static_cast<std::uint32_t>(t + j)};
        }
    }

    // The first side of every feature edge, marked.
    std::vector<std::uint8_t> feature(whole, 0);
    std::size_t features = 0;
    std::vector<EdgeTally> tally(vertices);
    for (std::size_t v = 0; v < vertices; ++v) {
        const ListedSide* begin = listed.get() + first[v];
        const ListedSide* end = listed.get() + first[v + 1];
        const auto stamp = static_cast<std::uint32_t>(v + 1);
        for (const ListedSide* e = begin; e != end; ++e) {
            EdgeTally& t = tally[e->high];
            if (t.stamp != stamp) {
                t = {stamp, 1, e->side, 0};
                continue;
            }
            if (t.uses == 1) t.second = e->side;
            if (t.uses < 3) ++t.uses;
        }
        for (const ListedSide* e = begin; e != end; ++e) {
            const EdgeTally& t = tally[e->high];
            if (t.first != e->side) continue;
            const bool crease = t.uses >= 3 || (t.uses == 2 && threshold > dot(unit[t.first / 3], unit[t.second / 3]));
            if (t.uses == 1 || crease) {
                feature[t.first] = 1;
                ++features;
            }
        }
    }

    std::vector<Segment3> segments;
    segments.reserve(features);
    for (std::size_t s = 0; s < whole && segments.size() < features; ++s) {
        if (!feature[s]) continue;
        const std::size_t t = s - s % 3;
        const std::uint32_t a = of[idx[s]];
        const std::uint32_t b = of[idx[s % 3 == 2 ? t : s + 1]];
        segments.push_back({merged.representative[std::min(a, b)], merged.representative[std::max(a, b)]});
    }
    return segments;
}

}  // namespace morvalden
