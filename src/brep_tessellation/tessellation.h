#pragma once
// Turning a whole trimmed B-rep into one triangle mesh: the faces are
// prepared, meshed together in one call of the face mesher (so neighbours can
// share their boundary points), then the faces' orientations are made to
// agree and a closed result is turned outward. The B-rep is only read; worker
// threads may tessellate one B-rep at once.
//
// Bytes and lengths are passed to the face mesher unchanged: the simple-mesh
// byte forbids the structured grid, mode 3 means no texture coordinates, and
// a maximum edge length of 0 sets no limit.

#include <cstdint>
#include <functional>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"
#include "core/work_pool.h"

namespace morvalden {

struct BrepTessellation {
    // All faces' triangles, one contiguous run per face in face order.
    TriangleMesh mesh;
    // Simplified edge polylines; filled only by the _with_edge_polylines form.
    std::vector<std::vector<Vec3>> edge_polylines;
    // One per B-rep face, at the face's index: its triangles, 0 when not meshed.
    std::vector<std::uint32_t> face_triangle_counts;
    std::uint64_t sliver_piece_count = 0;
    // Faces left unmeshed because the triangle budget was spent; callers
    // report it, since those faces are missing from the mesh.
    std::uint64_t budget_skipped_face_count = 0;
    // Faces on a usable surface that gave no triangle within the budget (no
    // boundary could be made of their loops, or every piece of it was
    // dropped); missing from the mesh as well, and reported as well.
    std::uint64_t empty_face_count = 0;
};

BrepTessellation tessellate_brep(const TrimmedBrep& brep, std::uint8_t simple, std::uint8_t mode,
                                 double chord_tolerance, double max_edge_length);
// The faces are meshed on the pool's threads when one is given (the calling
// thread alone otherwise); the result does not depend on it.
BrepTessellation tessellate_brep_with_edge_polylines(const TrimmedBrep& brep, std::uint8_t simple, std::uint8_t mode,
                                                     double chord_tolerance, double max_edge_length,
                                                     WorkPool* pool = nullptr);

// The forwards of callers that need fewer results (mode 3: no texture coordinates).
struct MeshWithFaceCounts {
    TriangleMesh mesh;
    std::vector<std::uint32_t> face_triangle_counts;
    std::uint64_t budget_skipped_face_count = 0;
    std::uint64_t empty_face_count = 0;
};
struct MeshWithEdgePolylines {
    TriangleMesh mesh;
    std::vector<std::vector<Vec3>> edge_polylines;
    std::uint64_t sliver_piece_count = 0;
    std::uint64_t budget_skipped_face_count = 0;
    std::uint64_t empty_face_count = 0;
};
MeshWithFaceCounts tessellate_brep_forward(const TrimmedBrep& brep, std::uint8_t simple, double chord_tolerance,
                                           double max_edge_length);
MeshWithFaceCounts tessellate_brep_plain_forward(const TrimmedBrep& brep, double chord_tolerance,
                                                 double max_edge_length);
MeshWithEdgePolylines tessellate_brep_keep_count(const TrimmedBrep& brep, std::uint8_t simple, double chord_tolerance,
                                                 double max_edge_length, WorkPool* pool = nullptr);

// The same, with lengths that take work to find (from the B-rep's size): the
// faces' preparation does not need them, so on a pool `lengths` runs on
// another thread beside it. A failure of the preparation comes first, as
// without a pool, where the preparation runs first.
struct TessellationLengths {
    double chord_tolerance = 0.0;
    double max_edge_length = 0.0;  // 0: no limit
};
MeshWithEdgePolylines tessellate_brep_keep_count(const TrimmedBrep& brep, std::uint8_t simple,
                                                 const std::function<TessellationLengths()>& lengths, WorkPool* pool);

// An edge polyline reduced in place by Douglas-Peucker at 1e-7 of its longest
// step (NaN steps ignored); fewer than three points stay unchanged.
void simplify_next_polyline(std::vector<Vec3>& points);

}  // namespace morvalden
