#pragma once
// The document behind a host's handle: the node table and the model of one
// opened file, the placements, and the cells in which everything handed to the
// host is kept as C strings and float arrays until the document is closed.
//
// The node table, roots, placements and flags never change after building.
// Cells go from unset to filled once; only the model's own caches are dropped
// by forgetting meshes, never what the host already received.

#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brep_gpu/packed_surfaces.h"
#include "capi/document/host_geometry.h"
#include "capi/document/retired_pools.h"
#include "core/collision/collision_shape.h"
#include "core/gpu_surface/bound_shape.h"
#include "document/converted/convention.h"
#include "core/once_cell.h"
#include "document/scene/loaded_scene.h"
#include "document/scene/placements.h"
#include "lod/lod_chain.h"

namespace morvalden {

struct HostAttribute {
    std::string key;
    std::optional<std::string> text;  // the value's text for Text, List and Other values

    friend bool operator==(const HostAttribute&, const HostAttribute&) = default;
};

// Surface proxy meshes of one node, one cell per grid size actually used (the
// capped cells per side), so that a host asking again with another size never
// receives the mesh built for the first one. At most one cell per possible
// capped size, so the map stays small.
class ProxyMeshCells {
public:
    const OnceCell<HostMesh>& cell(std::uint32_t cells_per_side) const;

private:
    mutable std::mutex lock_;
    mutable std::map<std::uint32_t, std::unique_ptr<OnceCell<HostMesh>>> cells_;
};

// A node's collision shape for one triangle budget, with the hull's vertices
// as the floats the host receives.
struct CollisionEntry {
    CollisionShape shape;
    std::vector<float> hull_vertices;  // three per vertex, each double rounded to the nearest float

    friend bool operator==(const CollisionEntry&, const CollisionEntry&) = default;
};

// The collision shapes of one node, one entry per budget asked for. An entry
// stays until the document closes: a host may still hold the hull arrays of
// one budget while it asks for another. Two requests for one budget build the
// shape once; a request that finds no mesh leaves the slot as it was.
class CollisionSlot {
public:
    template <class Build>
    const CollisionEntry* get_or_build(std::uint32_t budget, Build&& build) const
    {
        const std::lock_guard guard(lock_);
        std::unique_ptr<CollisionEntry>& entry = entries_[budget];
        if (!entry) {
            std::optional<CollisionEntry> built = build();
            if (!built) {
                entries_.erase(budget);
                return nullptr;
            }
            entry = std::make_unique<CollisionEntry>(std::move(*built));
        }
        return entry.get();
    }

private:
    mutable std::mutex lock_;
    mutable std::map<std::uint32_t, std::unique_ptr<CollisionEntry>> entries_;
};

// The host-side cells of one node. Made on the node's first request, so that
// a document of many nodes pays only for the nodes a host looks at.
struct HostNodeCells {
    OnceCell<std::string> name;
    OnceCell<std::string> kind;
    OnceCell<std::string> id;
    OnceCell<std::string> generator;
    OnceCell<std::vector<HostAttribute>> attributes;
    OnceCell<HostMesh> mesh;
    OnceCell<HostPolylines> edges;
    OnceCell<HostPolylines> curves;
    OnceCell<HostPolylines> isocurves;
    OnceCell<HostBeziers> edge_beziers;
    OnceCell<HostBeziers> curve_beziers;
    OnceCell<HostBeziers> isocurve_beziers;
    OnceCell<PackedSurfaces> packed_surfaces;
    OnceCell<HostPolylines> surface_edges;
    OnceCell<HostPolylines> surface_isocurves;
    OnceCell<std::optional<std::vector<BoundShape>>> bound_shapes;
    ProxyMeshCells surface_proxy_meshes;
    OnceCell<std::vector<LodLevel>> lod_levels;
    CollisionSlot collision;
};

class HostCellTable {
public:
    explicit HostCellTable(std::size_t count);
    ~HostCellTable();
    HostCellTable(const HostCellTable&) = delete;
    HostCellTable& operator=(const HostCellTable&) = delete;

    std::size_t size() const noexcept { return count_; }
    // The node's cells, made on first use (i < size()).
    HostNodeCells& at(std::size_t i) const;

private:
    std::size_t count_;
    std::unique_ptr<std::atomic<HostNodeCells*>[]> slots_;
};

// The texts of the model's geometry diagnostics. Each refresh asks the model
// again and replaces the current list; the texts themselves are kept until the
// document closes, so a pointer a host still holds from an earlier refresh
// stays valid (an unchanged diagnostic is stored once).
class GeometryDiagnostics {
public:
    std::uint32_t refresh(const Scene& scene) const;
    const char* at(std::size_t position) const;

private:
    mutable std::mutex lock_;
    mutable std::set<std::string> texts_;
    mutable std::vector<const char*> current_;
};

struct Document {
    // First, so that it goes last: the workers of the last meshing run end
    // while the rest of the document is freed.
    RetiredPools retired_pools;
    std::vector<Attribute> model_attributes;
    std::vector<SceneNode> nodes;
    std::vector<NodeIndex> roots;
    std::vector<std::string> diagnostics;
    std::unique_ptr<Scene> scene;
    double metres_per_unit = 1.0;  // the file's, not the converted one

    HostCellTable host_cells;
    std::unique_ptr<OnceCell<std::string>[]> diagnostic_texts;  // one per diagnostic
    OnceCell<std::string> schema_text;
    OnceCell<std::string> schema_read_text;
    GeometryDiagnostics geometry_diagnostics;

    std::vector<Placement> placements;
    std::vector<std::uint8_t> instance_targets;  // 1 when some node instances this one
    Convention convention;
    std::optional<std::string> source_name;  // the archive member the model came from

    std::atomic<std::uint64_t> realized{0};  // nodes processed by the last bulk meshing
    std::atomic<std::uint64_t> total{0};     // nodes to process in it
    std::atomic<bool> cancel{false};         // stops bulk meshing; never cleared

    explicit Document(std::size_t node_count) : host_cells(node_count) {}
};

// Takes the loaded scene over; a source name holding a NUL byte is dropped.
// Throws InternalError when the reader returned no model.
std::unique_ptr<Document> build_document(LoadedScene loaded, const Convention& convention,
                                         std::optional<std::string_view> source_name);

// A text as a C string: cut at its first NUL byte.
std::string c_string_text(std::string_view text);

// The node that answers for a node's geometry: itself when it has geometry,
// else its instance target when that is inside the table and has geometry
// (one step only); none otherwise or for an index out of range.
std::optional<NodeIndex> resolve_node(const Document& doc, NodeIndex node) noexcept;

}  // namespace morvalden
