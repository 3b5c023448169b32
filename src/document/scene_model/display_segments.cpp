#include "document/scene_model/display_segments.h"

#include "core/mesh/mesh_feature_edges.h"

namespace morvalden {

BezierList polylines_to_cubic_beziers(std::span<const Polyline> polylines)
{
    BezierList out;
    for (const Polyline& line : polylines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) out.push_back(straight_cubic_segment(line[i], line[i + 1]));
    return out;
}

BezierList mesh_feature_edge_beziers(const TriangleMesh& mesh)
{
    BezierList out;
    for (const Segment3& edge : mesh_feature_edges(mesh, 0.766)) out.push_back(straight_cubic_segment(edge[0], edge[1]));
    return out;
}

}  // namespace morvalden
