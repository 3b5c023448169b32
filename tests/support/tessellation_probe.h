#pragma once
// A probe over the tessellation of a B-rep: it meshes the B-rep at a quality
// the way the readers do and measures what a watertight, outward, accurate
// mesh must satisfy. Edges are counted after merging bit-identical positions
// only, so faces that merely come close along an edge show up as open edges.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "brep_tessellation/mesh_settings.h"
#include "brep_tessellation/tessellation.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh_quality.h"
#include "core/point_hash.h"

namespace morvalden::test {

// Signed distance to the true surface of a solid (negative inside); only its
// magnitude near the surface is used.
using SignedDistance = std::function<double(Vec3)>;

struct TessellationProbe {
    double chord_tolerance = 0.0;
    double max_edge_length = 0.0;
    std::uint64_t triangles = 0;
    std::uint64_t open_edges = 0;         // used by one triangle
    std::uint64_t non_manifold_edges = 0;  // used by three or more
    std::uint64_t unbalanced_edges = 0;    // not used once each way: inconsistent winding
    double volume = 0.0;
    double worst_deviation = 0.0;  // of triangle centroids and edge midpoints
    std::uint64_t budget_skipped_faces = 0;
    BrepTessellation tessellation;
};

// The mesh with positions merged where they are bit-identical.
inline TriangleMesh merge_identical_positions(const TriangleMesh& mesh)
{
    TriangleMesh merged;
    std::unordered_map<PointKey, std::uint32_t, PointKeyHash> index;
    std::vector<std::uint32_t> remap(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const auto [it, fresh] = index.emplace(point_key(mesh.positions[i]), static_cast<std::uint32_t>(merged.positions.size()));
        if (fresh) merged.positions.push_back(mesh.positions[i]);
        remap[i] = it->second;
    }
    for (const std::uint32_t i : mesh.indices) merged.indices.push_back(remap.at(i));
    return merged;
}

// Edges used by one triangle only, after merging bit-identical positions.
inline std::uint64_t open_edge_count(const TriangleMesh& mesh)
{
    const TriangleMesh merged = merge_identical_positions(mesh);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> uses;
    for (std::size_t t = 0; t + 2 < merged.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = merged.indices[t + k], b = merged.indices[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    return static_cast<std::uint64_t>(std::count_if(uses.begin(), uses.end(), [](const auto& u) { return u.second == 1; }));
}

struct EdgeUses {
    std::uint64_t open = 0;          // used by one triangle
    std::uint64_t non_manifold = 0;  // used by three or more
};

// How the edges of the mesh are used, after merging bit-identical positions:
// a closed surface uses each of them twice.
inline EdgeUses edge_uses(const TriangleMesh& mesh)
{
    const TriangleMesh merged = merge_identical_positions(mesh);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> uses;
    for (std::size_t t = 0; t + 2 < merged.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = merged.indices[t + k], b = merged.indices[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    EdgeUses out;
    for (const auto& [edge, n] : uses) {
        out.open += n == 1 ? 1 : 0;
        out.non_manifold += n >= 3 ? 1 : 0;
    }
    return out;
}

inline TessellationProbe probe_tessellation(const TrimmedBrep& brep, float quality, const SignedDistance& distance_to)
{
    TessellationProbe p;
    const double size = brep_model_size(brep);
    p.chord_tolerance = chord_tolerance_from_quality(quality, size);
    p.max_edge_length = max_edge_length_from_quality(quality, size);
    p.tessellation = tessellate_brep_with_edge_polylines(brep, 0, 3, p.chord_tolerance, p.max_edge_length);
    p.budget_skipped_faces = p.tessellation.budget_skipped_face_count;
    const TriangleMesh merged = merge_identical_positions(p.tessellation.mesh);
    p.triangles = merged.indices.size() / 3;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> uses;
    const auto& x = merged.positions;
    for (std::size_t t = 0; t + 2 < merged.indices.size(); t += 3) {
        const std::uint32_t c[3] = {merged.indices[t], merged.indices[t + 1], merged.indices[t + 2]};
        const Vec3 centroid = (x[c[0]] + x[c[1]] + x[c[2]]) / 3.0;
        p.worst_deviation = std::max(p.worst_deviation, std::fabs(distance_to(centroid)));
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = c[k], b = c[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
            p.worst_deviation = std::max(p.worst_deviation, std::fabs(distance_to((x[a] + x[b]) * 0.5)));
        }
    }
    for (const auto& [edge, n] : uses) {
        p.open_edges += n == 1 ? 1 : 0;
        p.non_manifold_edges += n >= 3 ? 1 : 0;
    }
    p.unbalanced_edges = count_unbalanced_edges(merged);
    p.volume = mesh_volume(merged);
    return p;
}

}  // namespace morvalden::test
