// Exact faces of a node for GPU hosts: packed buffers, proxy meshes,
// wireframes, picks and placed boxes.

#include <algorithm>
#include <array>

#include "brep_gpu/face_pick.h"
#include "capi/document/surface_geometry.h"
#include "capi/lib/boundary.h"
#include "capi/lib/host_records.h"
#include "document/converted/convention.h"

using namespace morvalden;

namespace {

// Converts a count of elements into a count of records: 12 elements at 2 per record give 6. A
// remainder would be dropped by the division.
template <class T>
std::uint32_t count32(const std::vector<T>& v, std::size_t per_record)
{
    // The packer keeps every array within 32-bit indices.
    return static_cast<std::uint32_t>(v.size() / per_record);
}

MorvaldenSurfaces surfaces_record(const PackedSurfaces& p)
{
    // The faces decide whether there is a record at all; without them the result is all zero,
    // whatever the other arrays hold. Each of the other arrays may be empty alone and then gives
    // null with count 0. The pointers lead into p, so p has to outlive the record.
    if (p.faces.empty()) return {};
    return {p.faces.data(),        count32(p.faces, 1), data_or_null(p.loops),  count32(p.loops, 2),
            data_or_null(p.uvs),   count32(p.uvs, 2),   data_or_null(p.curves), count32(p.curves, 4),
            data_or_null(p.nurbs), count32(p.nurbs, 1)};
}

// A null matrix stands for the identity, which reads the same by rows or by columns. Otherwise 16
// doubles are read from the pointer.
std::array<double, 16> matrix_or_identity(const double* m)
{
    std::array<double, 16> out{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (m) std::copy_n(m, 16, out.begin());
    return out;
}

}  // namespace

extern "C" {

MorvaldenSurfaces morvalden_node_surfaces(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenSurfaces>("node_surfaces", doc, node, [](const Document& d, NodeIndex i) {
        return surfaces_record(host_node_packed_surfaces(d, i));
    });
}

MorvaldenMesh morvalden_node_surface_proxy_mesh(const MorvaldenDocument* doc, uint32_t node, uint32_t cells_per_side)
{
    return node_answer<MorvaldenMesh>("node_surface_proxy_mesh", doc, node, [&](const Document& d, NodeIndex i) {
        return mesh_record(host_node_surface_proxy_mesh(d, i, cells_per_side));
    });
}

MorvaldenPolylines morvalden_node_surface_edges(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenPolylines>("node_surface_edges", doc, node, [](const Document& d, NodeIndex i) {
        return polylines_record(host_node_surface_edges(d, i));
    });
}

MorvaldenPolylines morvalden_node_surface_isocurves(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenPolylines>("node_surface_isocurves", doc, node, [](const Document& d, NodeIndex i) {
        return polylines_record(host_node_surface_isocurves(d, i));
    });
}

bool morvalden_node_surface_pick(const MorvaldenDocument* doc, uint32_t node, const double a[3], const double b[3],
                                 double hit[3])
{
    // node_answer checks the document and the node but not these pointers, so they are tested
    // first.
    if (!a || !b || !hit) return false;
    return node_answer<bool>("node_surface_pick", doc, node, [&](const Document& d, NodeIndex i) {
        // The pick runs on the scene's own face list. A node without one counts as a miss, and on
        // a miss hit keeps the values the host had in it.
        const GpuFaceList* faces = d.scene->surfaces(i);
        if (!faces) return false;
        const std::optional<GpuFacePick> pick = pick_gpu_faces(*faces, {a[0], a[1], a[2]}, {b[0], b[1], b[2]});
        if (!pick) return false;
        hit[0] = pick->point.x;
        hit[1] = pick->point.y;
        hit[2] = pick->point.z;
        return true;
    });
}

MorvaldenBounds morvalden_node_bounds_placed(const MorvaldenDocument* doc, uint32_t node, const double matrix[16])
{
    return node_answer<MorvaldenBounds>("node_bounds_placed", doc, node, [&](const Document& d, NodeIndex i) {
        const std::optional<Box3> box = node_bounds_placed(d, i, matrix_or_identity(matrix));
        // A node without a box gives the all-zero record, the same answer as a bad handle or node
        // number, so the host cannot tell them apart by the result.
        return box ? bounds_record(*box) : MorvaldenBounds{};
    });
}

void morvalden_surface_matrix(const MorvaldenDocument* doc, float out[16])
{
    guarded_void("surface_matrix", [&] {
        const Document* d = document_of(doc);
        // With a null document or a null out nothing is written, and since the function returns
        // nothing, the host's array simply keeps its old values.
        if (!d || !out) return;
        const std::array<double, 16> m = convention_matrix(d->convention, d->metres_per_unit);
        // The matrix is worked out in double and narrowed to float here, element by element in the
        // same order.
        for (std::size_t k = 0; k < m.size(); ++k) out[k] = static_cast<float>(m[k]);
    });
}

}  // extern "C"
