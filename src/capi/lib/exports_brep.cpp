// Handing a node's B-rep to the host by reference, its layout identifier and
// its manifold report.

#include <algorithm>

#include "brep_model/manifold/manifold_check.h"
#include "brep_model/trimmed_brep/brep_layout.h"
#include "brep_model/trimmed_brep/shared_brep.h"
#include "capi/lib/boundary.h"
#include "core/number_text.h"

using namespace morvalden;

namespace {

// Lends B-rep records to the host behind an opaque pointer. morvalden_node_brep checks document
// and index, resolves the node and makes a handle, which the host gives back through
// morvalden_brep_release. A MorvaldenBrep pointer is a TrimmedBrep pointer under another type, so
// the cast here and the one in morvalden_node_brep must stay mirror images.
const TrimmedBrep* record_of(const MorvaldenBrep* handle) { return reinterpret_cast<const TrimmedBrep*>(handle); }

// Saturates instead of wrapping: a count of 4294967296 becomes 4294967295, where a plain cast
// would give 0.
std::uint32_t host_count(std::uint64_t count) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)); }

// Common ending for a node that does not resolve and for one whose handle comes back null, so both
// give the host the same message.
MorvaldenBrep* no_brep(std::uint32_t node)
{
    set_last_error("node " + number_text(std::uint64_t{node}) +
                   " has no brep: only a B-rep body has one (STEP, ACIS, Rhino, OCCT .brep, IGES, IFC), not a mesh, a "
                   "curve or a CSG body");
    return nullptr;
}

}  // namespace

extern "C" {

MorvaldenBrep* morvalden_node_brep(const MorvaldenDocument* doc, uint32_t node)
{
    return guarded("node_brep", static_cast<MorvaldenBrep*>(nullptr), [&]() -> MorvaldenBrep* {
        if (!doc) {
            set_last_error("no scene given");
            return nullptr;
        }
        const Document& d = *document_of(doc);
        if (node >= d.nodes.size()) {
            set_last_error("no node " + number_text(std::uint64_t{node}) + ": the scene has " +
                           number_text(static_cast<std::uint64_t>(d.nodes.size())));
            return nullptr;
        }
        const std::optional<NodeIndex> resolved = resolve_node(d, node);
        if (!resolved) return no_brep(node);
        const TrimmedBrep* handle = new_brep_handle(d.scene->brep(*resolved));
        if (!handle) return no_brep(node);
        // Reached only once a handle exists, so a message left by an earlier call is not taken for
        // a failure of this one.
        clear_last_error();
        return reinterpret_cast<MorvaldenBrep*>(const_cast<TrimmedBrep*>(handle));
    });
}

void morvalden_brep_release(MorvaldenBrep* brep) { release_brep_handle(record_of(brep)); }

const char* morvalden_brep_layout_id(void) { return brep_layout_id(); }

bool morvalden_brep_manifold(const MorvaldenBrep* brep, MorvaldenManifold* out)
{
    return guarded("brep_manifold", false, [&] {
        if (!brep) {
            set_last_error("no brep given");
            return false;
        }
        if (!out) {
            set_last_error("manifold: null output");
            return false;
        }
        const ManifoldReport r = manifold_report(*record_of(brep));
        // Boundary edges do not count against this flag; the record's last field also needs zero
        // boundary edges and at least one face. An open sheet with 4 boundary edges and no bad
        // edge or vertex gets 1 and then 0, and so does a record without faces.
        const bool manifold = r.nonmanifold_edge_count == 0 && r.pinched_vertex_count == 0;
        *out = MorvaldenManifold{host_count(r.face_count),
                                 host_count(r.edge_count),
                                 host_count(r.vertex_count),
                                 host_count(r.boundary_edge_count),
                                 host_count(r.nonmanifold_edge_count),
                                 host_count(r.pinched_vertex_count),
                                 manifold ? 1u : 0u,
                                 manifold && r.boundary_edge_count == 0 && r.face_count != 0 ? 1u : 0u};
        clear_last_error();
        return true;
    });
}

}  // extern "C"
