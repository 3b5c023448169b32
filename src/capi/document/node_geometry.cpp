/*
 * Serves a node's mesh, edges, curves and isocurves from its host cell, filling the cell through
 * get_or_fill with a conversion of the scene's answer. The document_* functions produce
 * double-precision polylines, flattening Bezier segments where needed, and the host_node_*
 * functions store their float form. The references returned point into the document's cells, so
 * they must not outlive the document.
 */
#include "capi/document/node_geometry.h"

#include <cmath>

#include "core/numeric.h"

namespace morvalden {
namespace {

HostBeziers host_beziers_of(const BezierList* segments) { return segments ? to_host_beziers(*segments) : HostBeziers{}; }

}  // namespace

// With a bounds diagonal of 50, every segment is flattened to 0.05. Without usable bounds, a
// segment whose ends lie 2 apart gets 0.002, and one whose ends coincide gets 0.001 * 1e-6 = 1e-9,
// so the tolerance never reaches zero.
PolylineList flatten_segments_to_polylines(const Scene& scene, NodeIndex node, const BezierList& segments)
{
    std::optional<double> shared_tolerance;
    if (const Box3* box = scene.bounds(node)) {
        const double diagonal = box->diagonal();
        // A NaN diagonal fails the first comparison and an infinite one the second; either way the
        // per-segment tolerance takes over.
        if (diagonal > 0.0 && std::isfinite(diagonal)) shared_tolerance = 0.001 * diagonal;
    }
    PolylineList out;
    for (const CubicBezierSegment& s : segments) {
        const double tolerance = shared_tolerance ? *shared_tolerance : 0.001 * max_ignore_nan(distance(s.p0, s.p3), 1e-6);
        out.push_back(flatten_cubic_bezier(s, tolerance));
    }
    return out;
}

PolylineList document_edges(const Scene& scene, NodeIndex node)
{
    // The test is for a null pointer, not for an empty list: a polyline list that exists but is
    // empty is returned as it is, and the segments are not consulted.
    if (const PolylineList* lines = scene.edge_polylines(node)) return *lines;
    if (const BezierList* segments = scene.edge_beziers(node)) return flatten_segments_to_polylines(scene, node, *segments);
    return {};
}

PolylineList document_curves(const Scene& scene, NodeIndex node)
{
    if (const BezierList* segments = scene.curve_beziers(node)) return flatten_segments_to_polylines(scene, node, *segments);
    return {};
}

PolylineList document_isocurves(const Scene& scene, NodeIndex node)
{
    if (const BezierList* segments = scene.isocurve_beziers(node))
        return flatten_segments_to_polylines(scene, node, *segments);
    return {};
}

const HostMesh& host_node_mesh(const Document& doc, NodeIndex node)
{
    // A null mesh is stored as an empty HostMesh, so a caller cannot tell it from a mesh without
    // vertices.
    return doc.host_cells.at(node).mesh.get_or_fill([&] {
        const TriangleMesh* mesh = doc.scene->node_mesh(node);
        return mesh ? to_host_mesh(*mesh) : HostMesh{};
    });
}

const HostPolylines& host_node_edges(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).edges.get_or_fill([&] { return to_host_polylines(document_edges(*doc.scene, node)); });
}

const HostPolylines& host_node_curves(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).curves.get_or_fill([&] { return to_host_polylines(document_curves(*doc.scene, node)); });
}

const HostPolylines& host_node_isocurves(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).isocurves.get_or_fill(
        [&] { return to_host_polylines(document_isocurves(*doc.scene, node)); });
}

const HostBeziers& host_node_edge_beziers(const Document& doc, NodeIndex node)
{
    // Reads the segments alone, without the polylines document_edges prefers: a node that has only
    // edge polylines gives points in host_node_edges and empty arrays here.
    return doc.host_cells.at(node).edge_beziers.get_or_fill([&] { return host_beziers_of(doc.scene->edge_beziers(node)); });
}

const HostBeziers& host_node_curve_beziers(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).curve_beziers.get_or_fill(
        [&] { return host_beziers_of(doc.scene->curve_beziers(node)); });
}

const HostBeziers& host_node_isocurve_beziers(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).isocurve_beziers.get_or_fill(
        [&] { return host_beziers_of(doc.scene->isocurve_beziers(node)); });
}

}  // namespace morvalden
