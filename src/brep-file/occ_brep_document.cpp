/*
 * Turns the bytes of a B-rep file into a scene whose meshes and placed B-reps are made only when
 * asked for. The reader's node list fixes the order: node i of the model becomes scene node i and
 * owns slot i of the builder, estimator and provider lists. A triangulation fills the builder and
 * estimator slots, a B-rep only the provider slot, and a node with neither leaves all three empty.
 * The closures share ownership of the geometry they read, so they outlive the parsed model.
 */
#include "brep-file/occ_brep_document.h"

#include <utility>

#include "brep-file/occ_brep_model.h"
#include "brep-file/occ_node_mesh.h"
#include "core/once_cell.h"
#include "core/scene_model/scene_model.h"
#include "core/scene_model/scene_model_scene.h"

namespace morvalden {
namespace {

// A value that is neither integer nor real must be a string, or std::get throws.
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
    // Nothing is cached here: each call runs the meshing again and hands over the result by move.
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
    // The cell sits behind a shared pointer so that copies of the returned provider fill and read
    // one cell instead of each placing the B-rep again.
    auto cell = std::make_shared<OnceCell<Placed>>();
    return [brep = std::move(brep), placement, cell] {
        return cell->get_or_fill([&] { return place_occ_brep(brep, placement); });
    };
}

}  // namespace

ReadResult read_occ_brep_document(ByteSpan bytes)
{
    auto read = read_occ_brep_model(bytes);
    if (auto* failure = std::get_if<OccReadFailure>(&read)) return ParsingError{std::move(failure->message)};
    OccBrepModel& model = std::get<OccBrepModel>(read);

    const std::size_t count = model.nodes.size();
    std::vector<NodeBuilder> builders(count);
    std::vector<TriangleEstimator> estimators(count);
    std::vector<BrepProvider> breps(count);
    LoadedScene scene;
    scene.nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const OccDocumentNode& n = model.nodes[i];
        if (const auto* t = std::get_if<OccTriangulationGeometry>(&n.geometry)) {
            builders[i] = triangulation_builder(model.file, t->triangulation, n.placement);
            // Counted now and captured by value, so asking for the estimate neither builds the
            // mesh nor touches the file.
            const std::uint64_t triangles =
                model.file->triangulations[static_cast<std::size_t>(t->triangulation)].triangles.size();
            estimators[i] = [triangles] { return triangles; };
        } else if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) {
            breps[i] = placed_brep_provider(b->brep, n.placement);
        }
        // Has to follow the branches above, since has_geometry is read from the builder slot: true
        // for a triangulation, false for a B-rep, which sets no builder.
        scene.nodes.push_back(scene_node(n, i, static_cast<bool>(builders[i])));
    }
    scene.roots.assign(model.roots.begin(), model.roots.end());
    scene.model_attributes.push_back({"Schema", text_attribute(model.schema)});
    scene.diagnostics = std::move(model.diagnostics);
    scene.scene = make_scene(scene_with_brep_providers(
        scene_with_triangle_estimators(scene_new_default(std::move(builders), "brep"), std::move(estimators)),
        std::move(breps)));
    return scene;
}

}  // namespace morvalden
