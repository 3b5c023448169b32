/*
 * Turns polylines and mesh feature edges into straight cubic segments, counting them first so that
 * the output is allocated once.
 */
#include "document/scene_model/display_segments.h"

#include "core/mesh/mesh_feature_edges.h"

namespace morvalden {

namespace {

template <class Lines>
BezierList straight_segments_of(const Lines& polylines)
{
    std::size_t count = 0;
    // The size is unsigned, so an empty line must not reach the subtraction, where 0 - 1 would
    // wrap to a huge count.
    for (const auto& line : polylines) count += line.size() > 1 ? line.size() - 1 : 0;
    BezierList out;
    out.reserve(count);
    for (const auto& line : polylines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) out.push_back(straight_cubic_segment(line[i], line[i + 1]));
    return out;
}

}  // namespace

BezierList polylines_to_cubic_beziers(std::span<const Polyline> polylines) { return straight_segments_of(polylines); }

BezierList polylines_to_cubic_beziers(const PolylineList& polylines) { return straight_segments_of(polylines); }

BezierList mesh_feature_edge_beziers(const TriangleMesh& mesh)
{
    // A cosine of 0.766 is about 40 degrees between the face normals.
    const std::vector<Segment3> edges = mesh_feature_edges(mesh, 0.766);
    BezierList out;
    out.reserve(edges.size());
    for (const Segment3& edge : edges) out.push_back(straight_cubic_segment(edge[0], edge[1]));
    return out;
}

}  // namespace morvalden
