#pragma once
// The face mesher: all faces of one B-rep into one triangle mesh. It owns the
// order of the phases (boundaries of every face, cross-face snapping and
// conforming, then face by face: collapse lines, bridges, the sliver test,
// the choice of method per piece, finishing), so that neighbouring faces share
// their boundary points exactly and the welded mesh has no cracks; and a
// triangle budget that bounds the work on models with many faces.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/boundary/edge_polyline_map.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "parameter_space/uv_surface.h"
#include "core/mesh/triangle_mesh.h"
#include "core/work_pool.h"

namespace morvalden {

struct FaceMeshOutput {
    // Faces in input order, one contiguous run of triangles each; within a
    // face its pieces in the order they were meshed.
    TriangleMesh mesh;
    // One per prepared face: the triangles it contributed, 0 when skipped.
    std::vector<std::uint32_t> face_triangle_counts;
    // Face pieces dropped as slivers, all faces together.
    std::uint64_t sliver_piece_count = 0;
    // Faces that had a boundary but were not meshed because the mesh already
    // held the budget's triangles; readers report them.
    std::uint64_t budget_skipped_face_count = 0;
    // The edge samples that the faces on both sides of each edge used.
    EdgePolylineMap edge_polylines;
    // weld_positions_exactly of the mesh's positions when the last step
    // worked it out, else empty.
    std::vector<std::uint32_t> exact_weld;
    // Without that weld, the hashes of the positions that the last step
    // worked out for it, when it did, else empty.
    std::vector<std::uint64_t> point_hashes;
};

// max(2000 x face count, 1 000 000), saturating.
std::uint64_t face_mesher_triangle_budget(std::uint64_t face_count) noexcept;

// Whether a piece is dropped: its outer loop encloses next to no area of the
// surface's domain (or the domain itself is degenerate) and its (u, v) points
// lie along a line.
bool face_piece_is_sliver(const UvSurface& surface, const FaceBoundary& piece);

// One piece's mesh by the method the strategy picks: planar pieces and, with
// the simple byte or on surfaces that do not prefer a grid, every piece by the
// interior sampler; the others on the structured grid, falling back to the
// interior sampler when it yields no triangle.
TriangleMesh mesh_face_piece(const UvSurface& surface, const FaceBoundary& piece, std::uint8_t simple,
                             std::uint8_t mode, double chord_tolerance, double max_edge_length);

// Never fails as a whole: a face that cannot be meshed contributes nothing.
// Throws InternalError for a prepared face without a surface.
FaceMeshOutput mesh_trimmed_faces(std::span<const PreparedFace> faces, std::uint8_t simple, std::uint8_t mode,
                                  double chord_tolerance, double max_edge_length);

// The same with the triangle budget given: no further face is meshed once the
// mesh holds that many triangles (tested between faces only, so the last face
// meshed may take the total past it).
FaceMeshOutput mesh_trimmed_faces_within_budget(std::span<const PreparedFace> faces, std::uint8_t simple,
                                                std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                                std::uint64_t budget);

// The same on up to `threads` threads, the calling one included. Once the
// boundaries are shared, faces are meshed independently on the workers and
// joined in face order, the budget being applied in that order as well, so the
// output is exactly the single-threaded one; a face's failure reaches the
// caller as it would there. A face that surely lies past the budget is not
// meshed at all.
FaceMeshOutput mesh_trimmed_faces_on_threads(std::span<const PreparedFace> faces, std::uint8_t simple,
                                             std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                             std::uint64_t budget, unsigned threads);
// The same on the threads of a pool that the caller keeps (none: the calling
// thread alone). `claim_costs`, when given one per face, are guesses of the
// faces' work: threads take the costliest faces first (ties in face order),
// so that a long face does not start last. The output does not depend on them.
FaceMeshOutput mesh_trimmed_faces_in_pool(std::span<const PreparedFace> faces, std::uint8_t simple,
                                          std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                          std::uint64_t budget, WorkPool* pool,
                                          std::span<const double> claim_costs = {});

}  // namespace morvalden
