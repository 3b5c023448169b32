#pragma once
// A node's exactly described faces for the host: packed for the GPU, as a
// coarse proxy mesh, as wireframes, and as bound shapes for placed boxes. All
// of it stays in the model's own coordinates (the converted scene passes faces
// through unchanged); the host applies the document's convention matrix.
// Every function takes a resolved node (resolve_node); a node without faces
// keeps empty arrays for the document's lifetime.

#include <array>
#include <cstdint>
#include <optional>

#include "capi/document/document.h"

namespace morvalden {

const PackedSurfaces& host_node_packed_surfaces(const Document& doc, NodeIndex node);
const HostPolylines& host_node_surface_edges(const Document& doc, NodeIndex node);
const HostPolylines& host_node_surface_isocurves(const Document& doc, NodeIndex node);

// The cells per side a request for n is answered with for this node: n as the
// proxy mesher caps it for the node's face count.
std::uint32_t host_surface_proxy_cells(const Document& doc, NodeIndex node, std::uint32_t n);
// Cached per node and per capped n.
const HostMesh& host_node_surface_proxy_mesh(const Document& doc, NodeIndex node, std::uint32_t n);

PolylineList document_surface_edges(const Scene& scene, NodeIndex node);
PolylineList document_surface_isocurves(const Scene& scene, NodeIndex node);

// The box of the node's faces under host_matrix (column-major; its bottom row
// is ignored) applied after the document's convention; none when the node has
// no faces or the box is empty.
std::optional<Box3> node_bounds_placed(const Document& doc, NodeIndex node, const std::array<double, 16>& host_matrix);

}  // namespace morvalden
