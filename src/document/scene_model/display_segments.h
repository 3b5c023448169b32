#pragma once
// Display edges of a model as straight rational cubic segments.

#include <span>

#include "core/mesh/triangle_mesh.h"
#include "document/scene/scene_types.h"

namespace morvalden {

// One straight segment per pair of consecutive points of every polyline, in order;
// a polyline of fewer than two points gives none.
BezierList polylines_to_cubic_beziers(std::span<const Polyline> polylines);
BezierList polylines_to_cubic_beziers(const PolylineList& polylines);

// The feature edges of a mesh (boundaries, non-manifold edges and creases whose
// face normals meet at a cosine below 0.766), each a straight segment.
BezierList mesh_feature_edge_beziers(const TriangleMesh& mesh);

}  // namespace morvalden
