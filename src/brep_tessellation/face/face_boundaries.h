#pragma once
// The boundaries of every face of one meshing run, in face order, on the
// threads of a pool when the faces list the records their sampling shares.
//
// Sampling a face's boundary reads and writes records that other faces share:
// the edge polylines that the first face on an edge stores for the later ones,
// and the sample cache's projections and partner samples of its edges and
// vertex parameters of the curved surfaces at its edges. A face therefore
// depends only on the earlier faces that share one of its keys
// (PreparedFace::shared). Faces are started by the length of their chain of
// such faces and each waits for the ones it depends on, so every face sees
// the records one thread would have left it; the segment set and the edge
// polyline map get each face's changes replayed in face order. The result,
// the map and the set are those of one thread, bit for bit and in their
// iteration order.

#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/edge_polyline_map.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "core/work_pool.h"

namespace morvalden {

// build_face_boundary for each face in order. On the calling thread alone
// without a pool of two or more threads, or when a face's shared surfaces are
// not known. A face's failure reaches the caller as it would on one thread:
// the first face in order that failed.
std::vector<std::optional<FaceBoundary>> build_face_boundaries(std::span<const PreparedFace> faces,
                                                               EdgePolylineMap& edge_polylines, SegmentSet& segments,
                                                               double chord_tolerance, WorkPool* pool);

}  // namespace morvalden
