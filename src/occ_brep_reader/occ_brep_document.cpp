#include "occ_brep_reader/occ_brep_document.h"

#include <atomic>
#include <unordered_map>
#include <utility>

#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_brep_node_builders.h"
#include "occ_brep_reader/occ_brep_scene.h"
#include "occ_brep_reader/occ_shape_mesh_share.h"
#include "brep_tessellation/grid/triangle_estimate.h"
#include "brep_tessellation/tessellation_cost.h"
#include "occ_brep_reader/occ_node_mesh.h"
#include "core/once_cell.h"
#include "document/scene_model/scene_model.h"

namespace morvalden {
namespace {

AttributeValue attribute_value(const OccNodeAttribute& a)
{
    if (const auto* i = std::get_if<std::int64_t>(&a.value)) return integer_attribute(*i);
    if (const auto* r = std::get_if<double>(&a.value)) return real_attribute(*r);
    return text_attribute(std::get<std::string>(a.value));
}

// The node's own geometry already sits where its placement puts it, so the
// scene node carries the identity.
SceneNode scene_node(const OccDocumentNode& n, NodeIndex index, bool has_geometry)
{
    SceneNode out;
    out.parent = n.parent;
    out.id = n.id;
    out.name = n.name;
    out.kind = n.kind;
    out.attributes.reserve(n.attributes.size());
    for (const OccNodeAttribute& a : n.attributes) out.attributes.push_back({a.key, attribute_value(a)});
    out.children.assign(n.children.begin(), n.children.end());
    out.key = index;
    out.has_geometry = has_geometry;
    return out;
}

NodeBuilder triangulation_builder(std::shared_ptr<const OccBrepFile> file, std::uint64_t triangulation,
                                  const Transform& placement)
{
    return [file = std::move(file), triangulation, placement] {
        OccNodeMesh m = mesh_from_triangulation(*file, triangulation, placement);
        return NodeBuild{std::move(m.mesh), std::move(m.edge_polylines), std::move(m.edge_beziers)};
    };
}

// The placed copy is made once, on the first request, and shared by every
// later one; an identity placement hands out the converted B-rep itself.
BrepProvider placed_brep_provider(std::shared_ptr<const TrimmedBrep> brep, const Transform& placement)
{
    using Placed = std::shared_ptr<const TrimmedBrep>;
    auto cell = std::make_shared<OnceCell<Placed>>();
    return [brep = std::move(brep), placement, cell] {
        return cell->get_or_fill([&] { return place_occ_brep(brep, placement); });
    };
}

struct BrepNodeState {
    std::shared_ptr<const OccBrepFile> file;
    OccBrepGeometry geometry;
    std::shared_ptr<OccMeshDiagnostics> diagnostics;
    std::shared_ptr<std::atomic<std::uint64_t>> meshings;
    // The mesh of the shape, when other nodes place it too; the node is its user `user`.
    std::shared_ptr<OccShapeMeshShare> share;
    std::size_t user = 0;
    Transform placement;
    std::uint64_t shape = 0;
    std::size_t node = 0;
    std::string name;

    // From the size, which the first of these requests works out.
    OccBrepMeshLengths lengths() const { return occ_brep_mesh_lengths(geometry.size()); }
};

OccBrepShapeMesh mesh_shape(const BrepNodeState& state, WorkPool* pool)
{
    state.meshings->fetch_add(1, std::memory_order_relaxed);
    return mesh_occ_brep_shape(*state.file, state.shape, *state.geometry.brep, [&] { return state.lengths(); }, pool);
}

NodeBuild build_brep_node(const BrepNodeState& state, WorkPool* pool)
{
    std::shared_ptr<const OccBrepShapeMesh> shared;
    if (state.share) shared = state.share->take(state.user, [&] { return mesh_shape(state, pool); }, pool);
    OccBrepNodeMesh m = shared ? place_occ_brep_shape_mesh(*shared, state.placement)
                               : place_occ_brep_shape_mesh(mesh_shape(state, pool), state.placement);
    shared.reset();
    state.diagnostics->set(state.node, missing_faces_message(state.name, m));
    return NodeBuild{std::move(m.mesh.mesh), std::move(m.mesh.edge_polylines), std::move(m.mesh.edge_beziers)};
}

NodeBuilder brep_mesh_builder(std::shared_ptr<const BrepNodeState> state)
{
    return [state = std::move(state)] { return build_brep_node(*state, nullptr); };
}

ThreadedNodeBuilder threaded_brep_mesh_builder(std::shared_ptr<const BrepNodeState> state)
{
    return [state = std::move(state)](WorkPool& pool) { return build_brep_node(*state, &pool); };
}

TriangleEstimator brep_estimator(std::shared_ptr<const BrepNodeState> state)
{
    return [state = std::move(state)] {
        const OccBrepMeshLengths lengths = state->lengths();
        return estimate_brep_triangle_count(*state->geometry.brep, lengths.chord_tolerance, lengths.max_edge_length);
    };
}

IsocurveBuilder brep_isocurve_builder(std::shared_ptr<const BrepNodeState> state)
{
    return [state = std::move(state)]() -> std::optional<BezierList> {
        return occ_node_isocurves(*state->geometry.brep, state->geometry.size(), state->placement);
    };
}

// Per node: the user number of the node among the nodes that mesh its shape's
// B-rep, and the share of those shapes that more than one node places.
struct ShapeUsers {
    std::vector<std::size_t> user;
    std::vector<std::shared_ptr<OccShapeMeshShare>> node_share;
    std::vector<std::shared_ptr<OccShapeMeshShare>> shares;
};

ShapeUsers shape_users(const OccBrepModel& model)
{
    ShapeUsers out;
    const std::size_t count = model.nodes.size();
    out.user.assign(count, 0);
    out.node_share.resize(count);
    std::unordered_map<std::uint64_t, std::size_t> users;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::holds_alternative<OccBrepGeometry>(model.nodes[i].geometry)) out.user[i] = users[model.nodes[i].shape]++;
    }
    std::unordered_map<std::uint64_t, std::shared_ptr<OccShapeMeshShare>> shares;
    for (std::size_t i = 0; i < count; ++i) {
        const OccDocumentNode& n = model.nodes[i];
        if (!std::holds_alternative<OccBrepGeometry>(n.geometry)) continue;
        const std::size_t placed = users[n.shape];
        if (placed < 2) continue;
        std::shared_ptr<OccShapeMeshShare>& share = shares[n.shape];
        if (!share) {
            share = std::make_shared<OccShapeMeshShare>(placed);
            out.shares.push_back(share);
        }
        out.node_share[i] = share;
    }
    return out;
}

// The meshing cost guess of a node. Of the nodes that share a shape's mesh,
// the first (in node order) is guessed to make it, and the others only to
// place a copy: bulk meshing then starts the makers of shared meshes early,
// and leaves the nodes that wait for them until last, by when the meshes are
// likely made, in place of starting them side by side, all but one waiting.
double shape_cost(const TrimmedBrep& brep, bool shared, std::size_t user)
{
    // Placing a copy against meshing: a guess.
    constexpr double kPlacingShare = 1.0 / 16.0;
    const double cost = tessellation_cost(brep);
    return shared && user > 0 ? cost * kPlacingShare : cost;
}

}  // namespace

ReadResult read_occ_brep_document(ByteSpan bytes)
{
    auto read = read_occ_brep_model(bytes);
    if (auto* failure = std::get_if<OccReadFailure>(&read)) return ParsingError{std::move(failure->message)};
    OccBrepModel& model = std::get<OccBrepModel>(read);

    const std::size_t count = model.nodes.size();
    std::vector<NodeBuilder> builders(count);
    std::vector<ThreadedNodeBuilder> threaded_builders(count);
    std::vector<TriangleEstimator> estimators(count);
    std::vector<BrepProvider> breps(count);
    std::vector<IsocurveBuilder> isocurves(count);
    std::vector<double> costs(count, 0.0);
    auto diagnostics = std::make_shared<OccMeshDiagnostics>(count);
    auto meshings = std::make_shared<std::atomic<std::uint64_t>>(0);
    ShapeUsers users = shape_users(model);
    LoadedScene scene;
    scene.nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const OccDocumentNode& n = model.nodes[i];
        if (const auto* t = std::get_if<OccTriangulationGeometry>(&n.geometry)) {
            builders[i] = triangulation_builder(model.file, t->triangulation, n.placement);
            const std::uint64_t triangles =
                model.file->triangulations[static_cast<std::size_t>(t->triangulation)].triangles.size();
            estimators[i] = [triangles] { return triangles; };
        } else if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) {
            auto state = std::make_shared<const BrepNodeState>(BrepNodeState{
                model.file, *b, diagnostics, meshings, users.node_share[i], users.user[i], n.placement, n.shape, i, n.name});
            builders[i] = brep_mesh_builder(state);
            threaded_builders[i] = threaded_brep_mesh_builder(state);
            estimators[i] = brep_estimator(state);
            isocurves[i] = brep_isocurve_builder(state);
            breps[i] = placed_brep_provider(b->brep, n.placement);
            if (b->brep) costs[i] = shape_cost(*b->brep, users.node_share[i] != nullptr, users.user[i]);
        }
        scene.nodes.push_back(scene_node(n, i, static_cast<bool>(builders[i])));
    }
    scene.roots.assign(model.roots.begin(), model.roots.end());
    scene.model_attributes.push_back({"Schema", text_attribute(model.schema)});
    scene.diagnostics = std::move(model.diagnostics);
    SceneModel scene_model = scene_new_default(std::move(builders), "brep");
    scene_model = scene_with_triangle_estimators(std::move(scene_model), std::move(estimators));
    scene_model = scene_with_isocurve_builders(std::move(scene_model), std::move(isocurves));
    scene_model = scene_with_brep_providers(std::move(scene_model), std::move(breps));
    scene_model = scene_with_threaded_builders(std::move(scene_model), std::move(threaded_builders));
    scene_model = scene_with_meshing_costs(std::move(scene_model), std::move(costs));
    scene.scene = std::make_unique<OccBrepScene>(std::move(scene_model), std::move(diagnostics),
                                                 std::move(users.shares), std::move(meshings));
    return scene;
}

}  // namespace morvalden
