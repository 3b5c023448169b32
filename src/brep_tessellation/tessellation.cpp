#include "brep_tessellation/tessellation.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "brep_tessellation/face/face_mesher.h"
#include "brep_tessellation/face_orientation.h"
#include "brep_tessellation/tessellation_cost.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "core/flatten/douglas_peucker.h"
#include "core/mesh/mesh_analysis.h"
#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// Edge polylines simplified by one pool item: enough work to outweigh handing
// the item out.
constexpr std::size_t kPolylinesPerRun = 64;

// Makes the faces agree, then turns a closed B-rep's mesh outward: a closed
// B-rep encloses positive volume, so a negative (or NaN) one means every face
// came out inward.
void orient_mesh(const TrimmedBrep& brep, TriangleMesh& mesh, std::span<const std::uint32_t> counts,
                 std::span<const std::uint64_t> face_indices, std::span<const std::uint32_t> exact_weld,
                 std::span<const std::uint64_t> point_hashes)
{
    harmonise_face_orientations(brep, mesh, counts, face_indices, exact_weld, point_hashes);
    if (mesh.indices.size() >= 3 && brep_edges_all_paired(brep.coedges)) {
        const double volume = mesh_volume(mesh);
        if (!(volume >= 0.0)) flip_mesh(mesh);
    }
}

BrepTessellation tessellate(const TrimmedBrep& brep, std::uint8_t simple, std::uint8_t mode,
                            const std::function<TessellationLengths()>& find_lengths, bool keep_polylines,
                            WorkPool* pool)
{
    FaceMeshOutput meshed;
    std::vector<std::uint64_t> face_indices;
    {
        // The preparation borrows the B-rep and owns the sources, adaptors and
        // cache the mesher reads; it goes as soon as the mesher returns. It
        // needs no lengths, which may take sampling: on a pool they are found
        // beside it.
        std::optional<FacePreparation> prepared;
        TessellationLengths lengths;
        const auto start = [&](std::size_t k) {
            if (k == 0) {
                prepared.emplace(brep, pool);
            } else {
                lengths = find_lengths();
            }
        };
        if (pool) {
            pool->for_each_index(2, start);
        } else {
            start(0);
            start(1);
        }
        const FacePreparation& preparation = *prepared;
        face_indices.reserve(preparation.faces().size());
        for (std::size_t k = 0; k < preparation.faces().size(); ++k) face_indices.push_back(preparation.face_index(k));
        std::vector<double> costs;
        if (pool && pool->threads() > 1) {
            costs.reserve(face_indices.size());
            for (const std::uint64_t face : face_indices) costs.push_back(face_tessellation_cost(brep, face));
        }
        meshed = mesh_trimmed_faces_in_pool(preparation.faces(), simple, mode, lengths.chord_tolerance,
                                            lengths.max_edge_length,
                                            face_mesher_triangle_budget(preparation.faces().size()), pool, costs);
    }

    BrepTessellation result;
    result.mesh = std::move(meshed.mesh);
    result.sliver_piece_count = meshed.sliver_piece_count;
    result.budget_skipped_face_count = meshed.budget_skipped_face_count;

    // The orientation of the mesh and the simplified edge polylines depend
    // on each other in nothing: on a pool, the polylines are simplified in
    // runs beside the orientation work.
    std::vector<std::vector<Vec3>> polylines;
    if (keep_polylines) {
        polylines.reserve(meshed.edge_polylines.size());
        for (auto& [key, points] : meshed.edge_polylines) polylines.push_back(std::move(points));
    }
    const std::size_t runs = (polylines.size() + kPolylinesPerRun - 1) / kPolylinesPerRun;
    const auto step = [&](std::size_t k) {
        if (k == 0) {
            // The face mesher's last step leaves the positions as its weld found them.
            orient_mesh(brep, result.mesh, meshed.face_triangle_counts, face_indices, meshed.exact_weld,
                        meshed.point_hashes);
            return;
        }
        const std::size_t end = std::min(polylines.size(), k * kPolylinesPerRun);
        for (std::size_t i = (k - 1) * kPolylinesPerRun; i < end; ++i) simplify_next_polyline(polylines[i]);
    };
    if (pool) {
        pool->for_each_index(runs + 1, step);
    } else {
        for (std::size_t k = 0; k <= runs; ++k) step(k);
    }

    result.face_triangle_counts.assign(brep.faces.size(), 0);
    std::uint64_t unmeshed = 0;
    for (std::size_t k = 0; k < face_indices.size(); ++k) {
        check_index(face_indices[k], result.face_triangle_counts.size(), "prepared face index");
        check_index(k, meshed.face_triangle_counts.size(), "face mesher count");
        result.face_triangle_counts[face_indices[k]] = meshed.face_triangle_counts[k];
        unmeshed += meshed.face_triangle_counts[k] == 0 ? 1 : 0;
    }
    // A face must not vanish without a word: those the budget left out are
    // counted apart, every other prepared face without a triangle is empty.
    result.empty_face_count = unmeshed - std::min(unmeshed, result.budget_skipped_face_count);

    result.edge_polylines = std::move(polylines);
    return result;
}

}  // namespace

void simplify_next_polyline(std::vector<Vec3>& points)
{
    double longest = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) longest = max_ignore_nan(longest, distance(points[i - 1], points[i]));
    const double tolerance = points.size() >= 2 ? 1e-7 * longest : 0.0;
    simplify_polyline_in_place(points, tolerance);
}

BrepTessellation tessellate_brep(const TrimmedBrep& brep, std::uint8_t simple, std::uint8_t mode,
                                 double chord_tolerance, double max_edge_length)
{
    return tessellate(brep, simple, mode, [&] { return TessellationLengths{chord_tolerance, max_edge_length}; }, false,
                      nullptr);
}

BrepTessellation tessellate_brep_with_edge_polylines(const TrimmedBrep& brep, std::uint8_t simple, std::uint8_t mode,
                                                     double chord_tolerance, double max_edge_length, WorkPool* pool)
{
    return tessellate(brep, simple, mode, [&] { return TessellationLengths{chord_tolerance, max_edge_length}; }, true,
                      pool);
}

MeshWithFaceCounts tessellate_brep_forward(const TrimmedBrep& brep, std::uint8_t simple, double chord_tolerance,
                                           double max_edge_length)
{
    BrepTessellation t = tessellate_brep(brep, simple, 3, chord_tolerance, max_edge_length);
    return {std::move(t.mesh), std::move(t.face_triangle_counts), t.budget_skipped_face_count, t.empty_face_count};
}

MeshWithFaceCounts tessellate_brep_plain_forward(const TrimmedBrep& brep, double chord_tolerance,
                                                 double max_edge_length)
{
    return tessellate_brep_forward(brep, 0, chord_tolerance, max_edge_length);
}

MeshWithEdgePolylines tessellate_brep_keep_count(const TrimmedBrep& brep, std::uint8_t simple, double chord_tolerance,
                                                 double max_edge_length, WorkPool* pool)
{
    return tessellate_brep_keep_count(
        brep, simple, [&] { return TessellationLengths{chord_tolerance, max_edge_length}; }, pool);
}

MeshWithEdgePolylines tessellate_brep_keep_count(const TrimmedBrep& brep, std::uint8_t simple,
                                                 const std::function<TessellationLengths()>& lengths, WorkPool* pool)
{
    BrepTessellation t = tessellate(brep, simple, 3, lengths, true, pool);
    return {std::move(t.mesh), std::move(t.edge_polylines), t.sliver_piece_count, t.budget_skipped_face_count,
            t.empty_face_count};
}

}  // namespace morvalden
