#pragma once
// The model record most readers fill: per-node lists of providers that compute a
// node's geometry on demand, and once-filled caches from which the default scene
// operations answer (scene_model_scene.h).
//
// A reader builds the record with one chain of calls:
//
//     SceneModel model = scene_with_brep_providers(
//         scene_new_default(std::move(builders), "brep"), std::move(breps));
//
// Every provider is called on demand, possibly from several worker threads at
// once (for different nodes), so it must be safe to call concurrently; each of
// the mesh, builder, isocurve and surface providers runs at most once per node
// until the model forgets that node.
//
// Tessellation enters here: a B-rep reader's NodeBuilder closes over the node's
// B-rep (shared) and its mesh settings and calls the B-rep tessellation when the
// document first asks for the node's mesh. The record itself never meshes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"
#include "core/work_pool.h"
#include "document/scene/scene_types.h"
#include "document/scene_model/node_geometry_cache.h"

namespace morvalden {

// What a node's builder yields: its mesh with its own edges.
struct NodeBuild {
    TriangleMesh mesh;
    PolylineList edge_polylines;
    // Empty: the edge polylines are shown as straight segments instead.
    BezierList edge_beziers;
    // A builder whose result other holders keep too (one item that several
    // nodes show) hands it over here, the lists above left empty: the node's
    // cells then share it, where a copy would double its memory and touch as
    // many fresh pages again. Each one set stands for its list above.
    std::shared_ptr<const TriangleMesh> shared_mesh = nullptr;
    std::shared_ptr<const PolylineList> shared_edge_polylines = nullptr;
    std::shared_ptr<const BezierList> shared_edge_beziers = nullptr;
};

// Each operation is optional per node: an empty std::function means none.
using MeshProvider = std::function<TriangleMesh()>;
using NodeBuilder = std::function<NodeBuild()>;
// A builder that may share one node's work among the threads of a pool (the
// calling one included); it yields what it would yield on one.
using ThreadedNodeBuilder = std::function<NodeBuild(WorkPool& pool)>;
using IsocurveBuilder = std::function<std::optional<BezierList>()>;
using SurfaceProvider = std::function<std::optional<GpuFaceList>()>;
// None when the node turns out to have nothing to mesh.
using TriangleEstimator = std::function<std::optional<std::uint64_t>()>;
using BrepProvider = std::function<std::shared_ptr<const TrimmedBrep>()>;

// Per-node lists are indexed by node index; an index beyond a list's end counts
// as absent. The node count is the number of caches (the length of
// mesh_providers when built).
struct SceneModel {
    std::vector<MeshProvider> mesh_providers;
    std::vector<NodeBuilder> builders;
    std::vector<ThreadedNodeBuilder> threaded_builders;  // used instead of the builder when present
    NodeGeometryCaches caches;
    std::vector<std::optional<BezierList>> curve_beziers;  // present for curve nodes
    std::vector<std::optional<BezierList>> edge_sets;      // reader-made edges, returned first
    std::vector<std::optional<BezierList>> isocurve_sets;  // reader-made isocurves, returned first
    std::vector<IsocurveBuilder> isocurve_builders;
    std::vector<std::string> generator_names;  // empty text: none
    std::vector<std::optional<GpuFaceList>> surfaces;  // reader-packed faces, returned first
    std::vector<SurfaceProvider> surface_providers;
    std::vector<TriangleEstimator> triangle_estimators;
    std::vector<BrepProvider> brep_providers;
    std::vector<double> meshing_costs;  // the scene's meshing_cost; absent: 0
    std::string default_generator;  // "brep", "csg", ...
};

// The base constructor: one node per mesh provider, absent builders, edge sets
// and isocurve sets, fresh caches; the curve sets as given (not checked).
SceneModel scene_new(std::vector<MeshProvider> mesh_providers, std::vector<std::optional<BezierList>> curve_beziers,
                     std::string default_generator);
// scene_new with an absent curve set for every node.
SceneModel scene_new_with_absent_entries(std::vector<MeshProvider> mesh_providers, std::string default_generator);
// One node per builder, without mesh providers.
SceneModel scene_new_default(std::vector<NodeBuilder> builders, std::string default_generator);

// Setters: each replaces one list and gives the record back.
SceneModel scene_with_brep_providers(SceneModel model, std::vector<BrepProvider> providers);
// Throws InternalError when a node has both an edge set and a builder (its
// builder yields the node's edges): the reader must pick one.
SceneModel scene_with_edge_sets(SceneModel model, std::vector<std::optional<BezierList>> edge_sets);
SceneModel scene_with_isocurve_sets(SceneModel model, std::vector<std::optional<BezierList>> isocurve_sets);
SceneModel scene_with_triangle_estimators(SceneModel model, std::vector<TriangleEstimator> estimators);
SceneModel scene_with_generator_names(SceneModel model, std::vector<std::string> names);
SceneModel scene_with_curve_beziers(SceneModel model, std::vector<std::optional<BezierList>> curve_beziers);
SceneModel scene_with_surface_providers(SceneModel model, std::vector<SurfaceProvider> providers);
SceneModel scene_with_isocurve_builders(SceneModel model, std::vector<IsocurveBuilder> builders);
SceneModel scene_with_threaded_builders(SceneModel model, std::vector<ThreadedNodeBuilder> builders);
SceneModel scene_with_meshing_costs(SceneModel model, std::vector<double> costs);

}  // namespace morvalden
