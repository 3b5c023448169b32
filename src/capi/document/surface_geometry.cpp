/*
 * Derives host data from a node's face list: packed surfaces, edge and isocurve polylines, proxy
 * meshes and placed bounds. Results that depend on the node alone are kept in its host cell, and
 * proxy meshes in a further cell per resolution. Bounds are split in two: the shapes are cached,
 * while the box is computed anew for each host matrix.
 */
#include "capi/document/surface_geometry.h"

#include "brep_gpu/surface_wires.h"
#include "document/converted/convention.h"
#include "core/gpu_surface/face_bounds.h"
#include "core/gpu_surface/proxy_mesh.h"

namespace morvalden {
namespace {

// The linear part of a column-major 4 x 4 matrix and its translation.
Transform transform_of_matrix(const std::array<double, 16>& m)
{
    // Each group of four is a column, so the translation sits in elements 12 to 14. Elements 3, 7,
    // 11 and 15, the bottom row, are not read.
    return {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
}

}  // namespace

PolylineList document_surface_edges(const Scene& scene, NodeIndex node)
{
    const GpuFaceList* faces = scene.surfaces(node);
    return faces ? PolylineList(gpu_faces_surface_edges(*faces)) : PolylineList{};
}

PolylineList document_surface_isocurves(const Scene& scene, NodeIndex node)
{
    const GpuFaceList* faces = scene.surfaces(node);
    return faces ? PolylineList(gpu_faces_surface_isocurves(*faces)) : PolylineList{};
}

const PackedSurfaces& host_node_packed_surfaces(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).packed_surfaces.get_or_fill([&] {
        const GpuFaceList* faces = doc.scene->surfaces(node);
        return faces ? pack_gpu_surfaces(*faces) : PackedSurfaces{};
    });
}

const HostPolylines& host_node_surface_edges(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).surface_edges.get_or_fill(
        [&] { return to_host_polylines(document_surface_edges(*doc.scene, node)); });
}

const HostPolylines& host_node_surface_isocurves(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).surface_isocurves.get_or_fill(
        [&] { return to_host_polylines(document_surface_isocurves(*doc.scene, node)); });
}

// A node without faces is passed on as having a face count of 0.
std::uint32_t host_surface_proxy_cells(const Document& doc, NodeIndex node, std::uint32_t n)
{
    const GpuFaceList* faces = doc.scene->surfaces(node);
    return proxy_mesh_cells_per_side(faces ? faces->size() : 0, n);
}

const HostMesh& host_node_surface_proxy_mesh(const Document& doc, NodeIndex node, std::uint32_t n)
{
    // The capped number is both the cache key and the resolution meshed. If 20 and 50 are both
    // capped to 8, they share one mesh; keying by n would store it twice.
    const std::uint32_t cells = host_surface_proxy_cells(doc, node, n);
    return doc.host_cells.at(node).surface_proxy_meshes.cell(cells).get_or_fill([&] {
        const std::optional<TriangleMesh> mesh = doc.scene->surface_proxy_mesh(node, cells);
        return mesh ? to_host_mesh(*mesh) : HostMesh{};
    });
}

std::optional<Box3> node_bounds_placed(const Document& doc, NodeIndex node, const std::array<double, 16>& host_matrix)
{
    // The shapes do not depend on host_matrix, which is why one cached set serves every placement.
    // The optional itself is cached, so a node without faces is remembered as such.
    const std::optional<std::vector<BoundShape>>& shapes = doc.host_cells.at(node).bound_shapes.get_or_fill(
        [&]() -> std::optional<std::vector<BoundShape>> {
            const GpuFaceList* faces = doc.scene->surfaces(node);
            if (!faces) return std::nullopt;
            return gpu_faces_bound_shapes(*faces);
        });
    if (!shapes) return std::nullopt;
    // The convention first, then the host's placement.
    const Transform convention = transform_of_matrix(convention_matrix(doc.convention, doc.metres_per_unit));
    const Transform host = transform_of_matrix(host_matrix);
    // Each column is the convention's image of an axis carried through the host's linear part: if
    // the convention maps x to (0.001, 0, 0) and the host doubles it, the column is (0.002, 0, 0).
    // The translation is the host's own, so the convention's scale does not shrink it.
    Transform combined{apply_direction(host, convention.x), apply_direction(host, convention.y),
                       apply_direction(host, convention.z), host.translation};
    const Box3 box = placed_bounds_of_shapes(*shapes, combined);
    // An x minimum above the maximum marks an empty box. A flat box with equal x values passes and
    // is returned.
    if (box.min.x > box.max.x) return std::nullopt;
    return box;
}

}  // namespace morvalden
