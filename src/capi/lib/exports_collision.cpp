// Collision shapes of a node's mesh.

#include <cstddef>

#include "capi/document/derived_geometry.h"
#include "capi/lib/boundary.h"
#include "capi/lib/host_records.h"

using namespace morvalden;

// Copies a node's collision shape into a fixed-layout host record and lends its hull arrays by
// pointer. Both exports ask host_node_collision for an entry by node and budget, so a host that
// wants record and hull to agree passes the same budget twice. The asserts pin the byte layout:
// frame starts at 16 and its sixteen 8-byte values end at 144, three half extents end at 168, and
// the whole takes 200.
static_assert(sizeof(MorvaldenCollision) == 200);
static_assert(offsetof(MorvaldenCollision, frame) == 16);
static_assert(offsetof(MorvaldenCollision, half_extents) == 144);
static_assert(offsetof(MorvaldenCollision, radius) == 168);
static_assert(offsetof(MorvaldenCollision, fit_error) == 184);
static_assert(offsetof(MorvaldenCollision, hull_vertex_count) == 192);
static_assert(offsetof(MorvaldenCollision, hull_index_count) == 196);

namespace {

MorvaldenCollision collision_record(const CollisionShape& s)
{
    MorvaldenCollision r{};
    r.size = sizeof(MorvaldenCollision);
    r.kind = static_cast<std::uint32_t>(s.kind);
    r.flag = s.flag;
    r.axis = s.axis;
    for (std::size_t i = 0; i < 16; ++i) r.frame[i] = s.frame[i];
    for (std::size_t i = 0; i < 3; ++i) r.half_extents[i] = s.half_extents[i];
    r.radius = s.radius;
    r.length = s.length;
    r.fit_error = s.fit_error;
    r.hull_vertex_count = static_cast<std::uint32_t>(s.hull_vertices.size());
    // Counts entries of hull_triangles, not triangles, and so matches the index count that
    // morvalden_node_collision_hull returns.
    r.hull_index_count = static_cast<std::uint32_t>(s.hull_triangles.size());
    return r;
}

}  // namespace

extern "C" {

bool morvalden_node_collision(const MorvaldenDocument* doc, uint32_t node, uint32_t budget, MorvaldenCollision* out)
{
    // The host sets out->size before the call. A smaller value means its struct cannot hold the
    // record, so nothing is written.
    if (!out || out->size < sizeof(MorvaldenCollision)) return false;
    return node_answer<bool>("node_collision", doc, node, [&](const Document& d, NodeIndex i) {
        const CollisionEntry* entry = host_node_collision(d, i, budget);
        if (!entry) return false;
        *out = collision_record(entry->shape);
        return true;
    });
}

MorvaldenHull morvalden_node_collision_hull(const MorvaldenDocument* doc, uint32_t node, uint32_t budget)
{
    return node_answer<MorvaldenHull>("node_collision_hull", doc, node, [&](const Document& d, NodeIndex i) -> MorvaldenHull {
        const CollisionEntry* entry = host_node_collision(d, i, budget);
        if (!entry || entry->shape.hull_vertices.empty()) return {};
        // The points come from the entry and their count from the shape, so both lists must
        // describe the same hull. The pointers are borrowed from the entry.
        return {entry->hull_vertices.data(), entry->shape.hull_triangles.data(),
                static_cast<std::uint32_t>(entry->shape.hull_vertices.size()),
                static_cast<std::uint32_t>(entry->shape.hull_triangles.size())};
    });
}

}  // extern "C"
