// Node geometry as float arrays, and boxes.

#include "capi/document/node_geometry.h"
#include "capi/document/realize.h"
#include "capi/lib/boundary.h"
#include "capi/lib/host_records.h"

using namespace morvalden;

extern "C" {

// Turns node geometry into plain host records. The mesh, polyline and Bezier exports follow one
// pattern: node_answer receives an operation name and a lambda, and the lambda fetches one
// representation from a host_node function and wraps it in a record. Bounds take another route,
// reading the box from the scene for one node and calling placed_scene_bounds for the whole
// document.
MorvaldenMesh morvalden_node_mesh(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenMesh>("node_mesh", doc, node, [](const Document& d, NodeIndex i) -> MorvaldenMesh {
        return mesh_record(host_node_mesh(d, i));
    });
}

MorvaldenPolylines morvalden_node_edges(const MorvaldenDocument* doc, uint32_t node)
{
    // The lambda captures nothing, so it can work only with the index node_answer passes in, not
    // with the raw node argument.
    return node_answer<MorvaldenPolylines>("node_edges", doc, node, [](const Document& d, NodeIndex i) {
        return polylines_record(host_node_edges(d, i));
    });
}

MorvaldenPolylines morvalden_node_curves(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenPolylines>("node_curves", doc, node, [](const Document& d, NodeIndex i) {
        return polylines_record(host_node_curves(d, i));
    });
}

MorvaldenPolylines morvalden_node_isocurves(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenPolylines>("node_isocurves", doc, node, [](const Document& d, NodeIndex i) {
        return polylines_record(host_node_isocurves(d, i));
    });
}

MorvaldenBeziers morvalden_node_edge_beziers(const MorvaldenDocument* doc, uint32_t node)
{
    // Bezier form of the edges, fetched by a call of its own and not derived from the polylines of
    // morvalden_node_edges.
    return node_answer<MorvaldenBeziers>("node_edge_beziers", doc, node, [](const Document& d, NodeIndex i) {
        return beziers_record(host_node_edge_beziers(d, i));
    });
}

MorvaldenBeziers morvalden_node_curve_beziers(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenBeziers>("node_curve_beziers", doc, node, [](const Document& d, NodeIndex i) {
        return beziers_record(host_node_curve_beziers(d, i));
    });
}

MorvaldenBeziers morvalden_node_isocurve_beziers(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenBeziers>("node_isocurve_beziers", doc, node, [](const Document& d, NodeIndex i) {
        return beziers_record(host_node_isocurve_beziers(d, i));
    });
}

MorvaldenBounds morvalden_node_bounds(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenBounds>("node_bounds", doc, node, [](const Document& d, NodeIndex i) -> MorvaldenBounds {
        const Box3* box = d.scene->bounds(i);
        // A missing box and an empty one both give a value-initialized record, so the host does
        // not receive the corner values of an empty box.
        if (!box || box->empty()) return {};
        return bounds_record(*box);
    });
}

MorvaldenBounds morvalden_bounds(const MorvaldenDocument* doc)
{
    return guarded("bounds", MorvaldenBounds{}, [&]() -> MorvaldenBounds {
        const Document* d = document_of(doc);
        if (!d) return {};
        RealizeResult meshing;
        const std::optional<Box3> box = placed_scene_bounds(*d, &meshing);
        // A failure does not end the call: the message is set and a box that was still found is
        // returned, so the host can get both at once. A returned box alone does not prove that
        // everything was included.
        if (meshing.failure) set_last_error("bounds", *meshing.failure);
        return box ? bounds_record(*box) : MorvaldenBounds{};
    });
}

}  // extern "C"
