/*
 * Answers per-node geometry queries from the cells of the node's cache, filling a cell from the
 * record's builders and providers when it is first needed. Edges, isocurves and surfaces stored in
 * the record itself take precedence over the cells. Meshing is the central step: build_mesh also
 * stores the edge lists its builder returns, so edge queries fill the mesh first, while isocurves
 * and bounds fall back on it. The number of caches alone decides which nodes exist, and the other
 * per-node lists may be shorter.
 */
#include "document/scene_model/scene_model_scene.h"

#include <memory>
#include <utility>

#include "document/scene_model/display_segments.h"
#include "document/scene_model/face_list_geometry.h"
#include "core/mesh/mesh_section_lines.h"

namespace morvalden {
namespace {

// The entry of a per-node list when the list reaches the node and the entry is present.
template <class T>
const T* present_at(const std::vector<std::optional<T>>& list, NodeIndex node) noexcept
{
    // The size test must come first: with a list of 3 entries, node 5 gives null without reading
    // past the end. The pointer refers into the list itself.
    return node < list.size() && list[node] ? &*list[node] : nullptr;
}

template <class F>
const F* operation_at(const std::vector<F>& list, NodeIndex node) noexcept
{
    // Tests the entry itself, so an unset callable counts as absent and callers can invoke the
    // result without another check.
    return node < list.size() && list[node] ? &list[node] : nullptr;
}

template <class T>
const T* value_of(const std::optional<T>& cell_value) noexcept
{
    return cell_value ? &*cell_value : nullptr;
}

// Lets pointer cells be read like optional cells: null means that the cell was filled and nothing
// was found.
template <class T>
const T* value_of(const std::shared_ptr<const T>& cell_value) noexcept
{
    return cell_value.get();
}

// The builder's shared list where it handed one over, else its own list, moved.
template <class T>
std::shared_ptr<const T> held(std::shared_ptr<const T> shared, T& own)
{
    // The result is never null, which is why build_mesh dereferences the edge lists untested.
    // `own` is moved from only when no shared list came.
    return shared ? std::move(shared) : std::make_shared<const T>(std::move(own));
}

std::optional<Box3> box_of_positions(const TriangleMesh& mesh)
{
    const Box3 box = box_of(mesh.positions);
    if (box.empty()) return std::nullopt;
    return box;
}

std::optional<Box3> non_empty_face_box(const GpuFaceList* faces)
{
    // Takes null, so the result of surfaces() can be passed in directly. No faces and an empty box
    // both end as nullopt, which lets build_bounds go on to its next source.
    if (!faces || faces->empty()) return std::nullopt;
    std::optional<Box3> box = face_list_box(*faces);
    if (box && box->empty()) return std::nullopt;
    return box;
}

}  // namespace

std::shared_ptr<const TriangleMesh> SceneModelScene::build_mesh(NodeIndex node, WorkPool* pool) const
{
    std::shared_ptr<const TriangleMesh> mesh;
    // The threaded builder needs a pool of at least two threads; with one thread or no pool the
    // plain builder runs. A node that then has neither falls through to its mesh provider.
    const ThreadedNodeBuilder* threaded =
        pool && pool->threads() > 1 ? operation_at(model_.threaded_builders, node) : nullptr;
    const NodeBuilder* builder = threaded ? nullptr : operation_at(model_.builders, node);
    if (threaded || builder) {
        NodeBuild built = threaded ? (*threaded)(*pool) : (*builder)();
        std::shared_ptr<const PolylineList> polylines =
            held(std::move(built.shared_edge_polylines), built.edge_polylines);
        std::shared_ptr<const BezierList> edges = held(std::move(built.shared_edge_beziers), built.edge_beziers);
        // Curves missing from the build are derived from the polylines. This has to happen before
        // the polylines are moved into their cell below.
        if (edges->empty()) edges = std::make_shared<const BezierList>(polylines_to_cubic_beziers(*polylines));
        const NodeGeometryCache& cache = model_.caches[node];
        // Setting the edge cells is a side effect of filling the mesh that edge_beziers and
        // edge_polylines rely on. They are set even when the mesh turns out to have no triangles
        // and is dropped below.
        cache.edge_beziers.try_set(std::move(edges));
        cache.edge_polylines.try_set(std::move(polylines));
        mesh = held(std::move(built.shared_mesh), built.mesh);
    } else if (const MeshProvider* provider = operation_at(model_.mesh_providers, node)) {
        mesh = std::make_shared<const TriangleMesh>((*provider)());
    }
    // A mesh without triangles is stored as null, so is_meshed says false and triangle_estimate
    // still asks the estimator.
    if (mesh && mesh->indices.empty()) mesh.reset();
    return mesh;
}

const TriangleMesh* SceneModelScene::filled_mesh(NodeIndex node, WorkPool* pool) const
{
    // The pool matters only to the call that fills the cell; later calls get the stored mesh.
    // Callers must check has_node first, since the cache is indexed unchecked.
    return value_of(model_.caches[node].mesh.get_or_fill([&] { return build_mesh(node, pool); }));
}

const TriangleMesh* SceneModelScene::node_mesh(NodeIndex node) const
{
    return has_node(node) ? filled_mesh(node) : nullptr;
}

const TriangleMesh* SceneModelScene::node_mesh_in_pool(NodeIndex node, WorkPool& pool) const
{
    return has_node(node) ? filled_mesh(node, &pool) : nullptr;
}

const BezierList* SceneModelScene::curve_beziers(NodeIndex node) const
{
    return has_node(node) ? present_at(model_.curve_beziers, node) : nullptr;
}

const BezierList* SceneModelScene::edge_beziers(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    // Stored edges are returned before any meshing is started.
    if (const BezierList* own = present_at(model_.edge_sets, node)) return own;
    // The mesh first: a builder sets the edge cell while it fills the mesh.
    const TriangleMesh* mesh = filled_mesh(node);
    // The fill runs only when no builder has set the cell, as with a mesh from a provider; the
    // edges are then the mesh's feature edges. Without a mesh, null is stored.
    return value_of(model_.caches[node].edge_beziers.get_or_fill([&]() -> std::shared_ptr<const BezierList> {
        if (!mesh) return nullptr;
        return std::make_shared<const BezierList>(mesh_feature_edge_beziers(*mesh));
    }));
}

const PolylineList* SceneModelScene::edge_polylines(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    // Called for its side effect, the polylines a builder leaves in the cell. A mesh from a
    // provider leaves none, and the answer is then null.
    filled_mesh(node);
    const std::shared_ptr<const PolylineList>* cell = model_.caches[node].edge_polylines.get();
    return cell ? value_of(*cell) : nullptr;
}

const BezierList* SceneModelScene::isocurve_beziers(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    if (const BezierList* own = present_at(model_.isocurve_sets, node)) return own;
    return value_of(model_.caches[node].isocurve_beziers.get_or_fill([&]() -> std::optional<BezierList> {
        // The node's own isocurve builder comes before the mesh, so a node that has one is not
        // meshed for this request. Otherwise section lines of the mesh stand in.
        if (const IsocurveBuilder* builder = operation_at(model_.isocurve_builders, node)) return (*builder)();
        const TriangleMesh* mesh = filled_mesh(node);
        if (!mesh) return std::nullopt;
        return polylines_to_cubic_beziers(mesh_section_lines(*mesh));
    }));
}

const std::vector<Vec3>* SceneModelScene::points(NodeIndex) const { return nullptr; }

void SceneModelScene::forget_meshes()
{
    for (std::size_t i = 0; i < model_.caches.size(); ++i) model_.caches[i].forget_tessellation();
}

bool SceneModelScene::is_meshed(NodeIndex node) const
{
    if (!has_node(node)) return false;
    // Reads the cell without filling it, so asking never starts meshing.
    const std::shared_ptr<const TriangleMesh>* cell = model_.caches[node].mesh.get();
    return cell && *cell;
}

void SceneModelScene::forget_node(NodeIndex node)
{
    if (has_node(node)) model_.caches[node].forget_tessellation();
}

std::optional<std::uint64_t> SceneModelScene::triangle_estimate(NodeIndex node) const
{
    if (!has_node(node)) return std::nullopt;
    const std::shared_ptr<const TriangleMesh>* cell = model_.caches[node].mesh.get();
    // An existing mesh gives the exact count, three indices to a triangle: 36 indices make 12.
    // Otherwise only the estimator is asked, and no mesh is built.
    if (cell && *cell) return (*cell)->indices.size() / 3;
    if (const TriangleEstimator* estimator = operation_at(model_.triangle_estimators, node)) return (*estimator)();
    return std::nullopt;
}

double SceneModelScene::meshing_cost(NodeIndex node) const
{
    return has_node(node) && node < model_.meshing_costs.size() ? model_.meshing_costs[node] : 0.0;
}

const GpuFaceList* SceneModelScene::surfaces(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    if (const GpuFaceList* own = present_at(model_.surfaces, node)) return own;
    return value_of(model_.caches[node].surfaces.get_or_fill([&]() -> std::optional<GpuFaceList> {
        if (const SurfaceProvider* provider = operation_at(model_.surface_providers, node)) return (*provider)();
        return std::nullopt;
    }));
}

std::shared_ptr<const TrimmedBrep> SceneModelScene::brep(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    // Not kept in a cell: each call runs the provider again.
    if (const BrepProvider* provider = operation_at(model_.brep_providers, node)) return (*provider)();
    return nullptr;
}

std::optional<Box3> SceneModelScene::build_bounds(NodeIndex node) const
{
    // The order decides the result as well as the cost: faces already computed win over a mesh
    // already computed, and only then is the mesh built. The first answer is kept in the bounds
    // cell.
    const NodeGeometryCache& cache = model_.caches[node];
    // Cheap answers first: whatever is already computed.
    if (const std::optional<GpuFaceList>* faces = cache.surfaces.get()) {
        if (std::optional<Box3> box = non_empty_face_box(value_of(*faces))) return box;
    }
    if (const std::shared_ptr<const TriangleMesh>* mesh = cache.mesh.get(); mesh && *mesh) {
        if (std::optional<Box3> box = box_of_positions(**mesh)) return box;
    }
    if (const TriangleMesh* mesh = filled_mesh(node)) return box_of_positions(*mesh);
    if (std::optional<Box3> box = non_empty_face_box(surfaces(node))) return box;
    const BezierList* curves = present_at(model_.curve_beziers, node);
    if (!curves) return std::nullopt;
    Box3 box;
    // A Bezier segment lies within the hull of its control points, so the box contains the curve
    // but can be larger. With heights 0, 4, 4, 0 the box reaches 4 while the curve peaks at 3.
    for (const CubicBezierSegment& s : *curves) {
        box.add(s.p0);
        box.add(s.p1);
        box.add(s.p2);
        box.add(s.p3);
    }
    if (box.empty()) return std::nullopt;
    return box;
}

const Box3* SceneModelScene::bounds(NodeIndex node) const
{
    if (!has_node(node)) return nullptr;
    return value_of(model_.caches[node].bounds.get_or_fill([&] { return build_bounds(node); }));
}

std::optional<TriangleMesh> SceneModelScene::surface_proxy_mesh(NodeIndex node, std::uint32_t cells_per_side) const
{
    const GpuFaceList* faces = surfaces(node);
    if (!faces) return std::nullopt;
    // Built anew on each call, because the result depends on cells_per_side. An unknown node has
    // already ended above, through the null from surfaces.
    std::optional<TriangleMesh> mesh = face_list_proxy_mesh(*faces, cells_per_side);
    if (mesh && mesh->indices.empty()) return std::nullopt;
    return mesh;
}

std::string_view SceneModelScene::generator(NodeIndex node) const
{
    if (!has_node(node)) return {};
    // Stored curves decide before any name does; an empty or absent name falls back to the
    // default.
    if (present_at(model_.curve_beziers, node)) return "curve";
    if (node < model_.generator_names.size() && !model_.generator_names[node].empty())
        return model_.generator_names[node];
    return model_.default_generator;
}

std::vector<std::string> SceneModelScene::geometry_diagnostics() const { return {}; }

}  // namespace morvalden
