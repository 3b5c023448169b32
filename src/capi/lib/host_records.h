/*
 * Builds the C records that geometry exports return from a node's host-side vectors. node_answer
 * checks the handle, resolves the node and hands both to a callback, which can finish with one of
 * the record functions. Mesh, polyline and Bezier records point into the vectors they are made
 * from, so those must stay alive and unchanged while the host reads them; bounds are copied.
 */
#pragma once
// The records handed to the host, made from a node's host cells, and the
// resolve-then-answer step shared by the node geometry exports.

#include <cstdint>
#include <optional>
#include <vector>

#include "capi/document/document.h"
#include "capi/lib/boundary.h"
#include "morvalden/morvalden.h"

namespace morvalden {

// data() of an empty vector may be non-null, so emptiness is tested to give the host a plain null.
template <class T>
const T* data_or_null(const std::vector<T>& v) noexcept
{
    return v.empty() ? nullptr : v.data();
}

inline MorvaldenPolylines polylines_record(const HostPolylines& p)
{
    if (p.counts.empty()) return {};
    return {p.points.data(), p.counts.data(), static_cast<std::uint32_t>(p.counts.size()),
            static_cast<std::uint32_t>(p.points.size() / 3)};
}

inline MorvaldenBeziers beziers_record(const HostBeziers& b)
{
    if (b.weights.empty()) return {};
    // Four weights make one curve: 8 weights give a count of 2.
    return {b.points.data(), b.weights.data(), static_cast<std::uint32_t>(b.weights.size() / 4)};
}

inline MorvaldenMesh mesh_record(const HostMesh& m)
{
    if (m.positions.empty()) return {};
    // The vertex count is positions divided by 3, while the index count is the plain number of
    // indices, not of triangles.
    return {m.positions.data(),
            data_or_null(m.normals),
            data_or_null(m.uvs),
            data_or_null(m.colors),
            data_or_null(m.indices),
            static_cast<std::uint32_t>(m.positions.size() / 3),
            static_cast<std::uint32_t>(m.indices.size())};
}

inline MorvaldenBounds bounds_record(const Box3& box)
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
        // The resolved index is checked against host_cells too, which is a separate array from the
        // nodes.
        if (!resolved || *resolved >= doc->host_cells.size()) return {};
        return answer(*doc, *resolved);
    });
}


}  // namespace morvalden
