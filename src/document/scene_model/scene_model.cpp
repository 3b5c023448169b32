/*
 * Builds the record that holds a reader's per-node providers and caches. One base constructor
 * sizes the caches and the other constructors go through it; each setter then takes the record by
 * value, swaps in one list and returns it. The record is move-only because of its caches, so a
 * caller holding a named one must move it in. Nothing is computed here: providers are stored, not
 * called.
 */
#include "document/scene_model/scene_model.h"

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "core/number_text.h"

namespace morvalden {

SceneModel scene_new(std::vector<MeshProvider> mesh_providers, std::vector<std::optional<BezierList>> curve_beziers,
                     std::string default_generator)
{
    // Read before the move below empties the vector; it fixes the node count, since no setter
    // replaces the caches.
    const std::size_t n = mesh_providers.size();
    SceneModel model;
    model.mesh_providers = std::move(mesh_providers);
    model.builders.resize(n);
    model.caches = NodeGeometryCaches(n);
    model.curve_beziers = std::move(curve_beziers);
    model.edge_sets.resize(n);
    model.isocurve_sets.resize(n);
    model.default_generator = std::move(default_generator);
    return model;
}

SceneModel scene_new_with_absent_entries(std::vector<MeshProvider> mesh_providers, std::string default_generator)
{
    const std::size_t n = mesh_providers.size();
    return scene_new(std::move(mesh_providers), std::vector<std::optional<BezierList>>(n), std::move(default_generator));
}

SceneModel scene_new_default(std::vector<NodeBuilder> builders, std::string default_generator)
{
    // The empty mesh providers only carry the node count; size() is read here because the next
    // statement moves the builders away.
    SceneModel model = scene_new_with_absent_entries(std::vector<MeshProvider>(builders.size()), std::move(default_generator));
    model.builders = std::move(builders);
    return model;
}

SceneModel scene_with_brep_providers(SceneModel model, std::vector<BrepProvider> providers)
{
    model.brep_providers = std::move(providers);
    return model;
}

// The check sees only the builders already in the record, so they must be set before this call.
SceneModel scene_with_edge_sets(SceneModel model, std::vector<std::optional<BezierList>> edge_sets)
{
    // The lists may differ in length and an index past either end counts as absent, so only the
    // shared range can clash: 5 builders and 3 edge sets compare nodes 0 to 2.
    const std::size_t common = std::min(model.builders.size(), edge_sets.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (model.builders[i] && edge_sets[i]) {
            fail("node " + number_text(static_cast<std::uint64_t>(i)) +
                 " has both a reader-supplied edge set and a builder that yields its own edges -- pick one");
        }
    }
    model.edge_sets = std::move(edge_sets);
    return model;
}

SceneModel scene_with_isocurve_sets(SceneModel model, std::vector<std::optional<BezierList>> isocurve_sets)
{
    model.isocurve_sets = std::move(isocurve_sets);
    return model;
}

SceneModel scene_with_triangle_estimators(SceneModel model, std::vector<TriangleEstimator> estimators)
{
    model.triangle_estimators = std::move(estimators);
    return model;
}

SceneModel scene_with_generator_names(SceneModel model, std::vector<std::string> names)
{
    model.generator_names = std::move(names);
    return model;
}

SceneModel scene_with_curve_beziers(SceneModel model, std::vector<std::optional<BezierList>> curve_beziers)
{
    model.curve_beziers = std::move(curve_beziers);
    return model;
}

SceneModel scene_with_surface_providers(SceneModel model, std::vector<SurfaceProvider> providers)
{
    model.surface_providers = std::move(providers);
    return model;
}

SceneModel scene_with_isocurve_builders(SceneModel model, std::vector<IsocurveBuilder> builders)
{
    model.isocurve_builders = std::move(builders);
    return model;
}

SceneModel scene_with_threaded_builders(SceneModel model, std::vector<ThreadedNodeBuilder> builders)
{
    model.threaded_builders = std::move(builders);
    return model;
}

SceneModel scene_with_meshing_costs(SceneModel model, std::vector<double> costs)
{
    model.meshing_costs = std::move(costs);
    return model;
}

}  // namespace morvalden
