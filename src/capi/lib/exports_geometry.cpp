// Node geometry as float arrays, and boxes.

#include "capi/document/node_geometry.h"
#include "capi/document/realize.h"
#include "capi/lib/boundary.h"

using namespace morvalden;

namespace {

template <class T>
const T* data_or_null(const std::vector<T>& v) noexcept
{
    return v.empty() ? nullptr : v.data();
}

MorvaldenPolylines polylines_record(const HostPolylines& p)
{
    if (p.counts.empty()) return {};
    return {p.points.data(), p.counts.data(), static_cast<std::uint32_t>(p.counts.size()),
            static_cast<std::uint32_t>(p.points.size() / 3)};
}

MorvaldenBeziers beziers_record(const HostBeziers& b)
{
    if (b.weights.empty()) return {};
    return {b.points.data(), b.weights.data(), static_cast<std::uint32_t>(b.weights.size() / 4)};
}

MorvaldenBounds bounds_record(const Box3& box)
{
    return {{static_cast<float>(box.min.x), static_cast<float>(box.min.y), static_cast<float>(box.min.z)},
            {static_cast<float>(box.max.x), static_cast<float>(box.max.y), static_cast<float>(box.max.z)}};
}

// Runs `answer` on the resolved node; the all-zero record for bad arguments.
template <class Record, class Answer>
Record node_answer(const char* operation, const MorvaldenDocument* handle, std::uint32_t node, Answer&& answer)
{
    return guarded(operation, Record{}, [&]() -> Record {
        const Document* doc = document_of(handle);
        if (!doc) return {};
        const std::optional<NodeIndex> resolved = resolve_node(*doc, node);
        if (!resolved || *resolved >= doc->host_cells.size()) return {};
        return answer(*doc, *resolved);
    });
}

}  // namespace

extern "C" {

MorvaldenMesh morvalden_node_mesh(const MorvaldenDocument* doc, uint32_t node)
{
    return node_answer<MorvaldenMesh>("node_mesh", doc, node, [](const Document& d, NodeIndex i) -> MorvaldenMesh {
        const HostMesh& m = host_node_mesh(d, i);
        if (m.positions.empty()) return {};
        return {m.positions.data(),
                data_or_null(m.normals),
                data_or_null(m.uvs),
                data_or_null(m.colors),
                data_or_null(m.indices),
                static_cast<std::uint32_t>(m.positions.size() / 3),
                static_cast<std::uint32_t>(m.indices.size())};
    });
}

MorvaldenPolylines morvalden_node_edges(const MorvaldenDocument* doc, uint32_t node)
{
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
        if (meshing.failure) set_last_error("bounds", *meshing.failure);
        return box ? bounds_record(*box) : MorvaldenBounds{};
    });
}

}  // extern "C"
