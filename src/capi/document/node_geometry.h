#pragma once
// A node's geometry for the host: the model's answer converted once into the
// node's host cell. Every function takes a resolved node (resolve_node); a
// model answer of none is kept as empty arrays for the document's lifetime.

#include "capi/document/document.h"

namespace morvalden {

const HostMesh& host_node_mesh(const Document& doc, NodeIndex node);
const HostPolylines& host_node_edges(const Document& doc, NodeIndex node);
const HostPolylines& host_node_curves(const Document& doc, NodeIndex node);
const HostPolylines& host_node_isocurves(const Document& doc, NodeIndex node);
const HostBeziers& host_node_edge_beziers(const Document& doc, NodeIndex node);
const HostBeziers& host_node_curve_beziers(const Document& doc, NodeIndex node);
const HostBeziers& host_node_isocurve_beziers(const Document& doc, NodeIndex node);

// The model's edge polylines, else its edge segments flattened.
PolylineList document_edges(const Scene& scene, NodeIndex node);
PolylineList document_curves(const Scene& scene, NodeIndex node);
PolylineList document_isocurves(const Scene& scene, NodeIndex node);

// One polyline per segment. The chord tolerance is 0.001 of the diagonal of the
// node's bounds when that is positive and finite, else per segment 0.001 of the
// distance between its end points, raised to at least 1e-6.
PolylineList flatten_segments_to_polylines(const Scene& scene, NodeIndex node, const BezierList& segments);

}  // namespace morvalden
