/*
 * Turns the bytes of a STEP file into a loaded scene. Parsing and schema binding come first and
 * can end the read; after them, trouble is only reported in diagnostics. Placements are collected
 * next, then the bodies, colours and curves they refer to, looked up once per distinct id. Two
 * loops then push nodes, shapes before wireframes, and fill the per-node tables by node index.
 * Body geometry is stored as closures over a shared task, so it is converted on request, while
 * curve segments are copied in directly. Finally the tables move into the scene model that the
 * document owns.
 */
#include "step_reader/step_reader.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "brep_tessellation/mesh_settings.h"
#include "express/binding/schema_binding.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_units.h"
#include "step_reader/assembly_chains.h"
#include "step_reader/csg_solids.h"
#include "step_reader/item_tasks.h"
#include "step_reader/product_structure.h"
#include "step_reader/step_document.h"
#include "step_reader/step_node_tables.h"
#include "step_reader/styling.h"
#include "step_reader/value_readers.h"

namespace morvalden {
namespace {

// Shapes and wireframes are walked separately because their placements become different nodes:
// bodies with deferred sources, or curves with ready segments.
constexpr std::string_view kShapeKinds[] = {"ADVANCED_BREP_SHAPE_REPRESENTATION",
                                            "MANIFOLD_SURFACE_SHAPE_REPRESENTATION",
                                            "FACETED_BREP_SHAPE_REPRESENTATION", "CSG_SHAPE_REPRESENTATION"};
constexpr std::string_view kWireframeKinds[] = {"GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION"};

// Sorting must come first, since std::unique drops only neighbouring duplicates: {7, 3, 7} becomes
// {3, 7}. The ascending result also makes later loops run in a fixed order.
std::vector<std::uint64_t> sorted_unique(std::vector<std::uint64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// What all placements of one item have in common. Nodes placing the same item copy the same cells
// pointer, so their tasks share one set of results.
struct ItemState {
    std::shared_ptr<ItemCells> cells;
    std::optional<Color4f> colour;
    bool csg = false;
};

// Each closure holds its own reference to the task, which keeps the model, colours and cells alive
// after the read returns. The node must already be pushed, because its index addresses existing
// table entries.
void install_sources(StepNodeTables& tables, NodeIndex node, const std::shared_ptr<const ItemTask>& task)
{
    tables.builders[node] = [task] { return step_node_mesh_from_shared(*task); };
    tables.threaded_builders[node] = [task](WorkPool& pool) { return step_node_mesh_from_shared(*task, &pool); };
    tables.isocurves[node] = [task]() -> std::optional<BezierList> { return step_node_isocurves_from_shared(*task); };
    tables.surfaces[node] = [task] { return step_node_surfaces_from_shared(*task); };
    // A constructive solid has no B-rep to estimate from: no estimate.
    if (!task->csg) tables.estimators[node] = [task] { return estimate_representation_triangles(*task); };
    tables.breps[node] = [task] { return step_node_brep_from_shared(*task); };
}

// The part and curve nodes the loops below push, one a placement with no
// body; the assembly nodes above them are few and not counted.
std::size_t leaf_node_count(const ShapeRepresentations& shapes,
                            const std::unordered_map<std::uint64_t, std::vector<RepresentationBody>>& bodies,
                            const ShapeRepresentations& wires,
                            const std::unordered_map<std::uint64_t, std::vector<WireframeCurve>>& curves)
{
    std::size_t count = 0;
    for (const RepresentationPlacement& p : shapes.placements) {
        const auto found = bodies.find(p.representation);
        // Follows the push loop: a representation with three bodies placed twice counts 6, and one
        // without bodies placed twice counts 2.
        count += found == bodies.end() || found->second.empty() ? 1 : found->second.size();
    }
    for (const RepresentationPlacement& p : wires.placements) {
        const auto found = curves.find(p.representation);
        if (found == curves.end()) continue;
        // Curves without segments get no node, so they count as zero.
        for (const WireframeCurve& curve : found->second) count += curve.segments.empty() ? 0 : 1;
    }
    return count;
}

}  // namespace

ReadResult read_step_document(ByteSpan bytes, const SchemaRegistry& schemas, bool uvs, bool colors)
{
    StepParseResult parsed = parse_step_bytes(bytes);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) return ParsingError{step_load_error_text(*error)};
    // Binding needs a mutable model, so the pointer becomes const only after it succeeds. Shared
    // ownership lets every item task hold the model beyond this function.
    auto model_owner = std::make_shared<StepModel>(std::move(std::get<StepModel>(parsed)));
    SchemaBindResult bound = bind_schema(*model_owner, schemas);
    if (bound.error) return ParsingError{step_load_error_text(*bound.error)};
    const std::shared_ptr<const StepModel> model = std::move(model_owner);

    LoadedScene scene;
    for (std::string& d : bound.diagnostics) scene.diagnostics.push_back(std::move(d));

    PlacementLimits shape_limits;
    // Only the shape walk asks for these. A placement whose body list is empty still becomes a
    // node below, whereas the wireframe loop would push nothing for it.
    shape_limits.product_leaves = true;
    ShapeRepresentations shapes = collect_shape_representations(*model, kShapeKinds, shape_limits);
    // The record limit applies per call, so with the default 250000 the two walks can give up to
    // 500000 placements together.
    ShapeRepresentations wires = collect_shape_representations(*model, kWireframeKinds);
    for (const ShapeRepresentations* s : {&shapes, &wires})
        for (const std::string& d : s->diagnostics) scene.diagnostics.push_back(d);
    const MeshOptions options = step_mesh_options(uvs, simple_mesh_from_environment() != 0);

    std::vector<std::uint64_t> rep_ids;
    for (const RepresentationPlacement& p : shapes.placements) rep_ids.push_back(p.representation);
    std::unordered_map<std::uint64_t, std::vector<RepresentationBody>> bodies;
    std::vector<std::uint64_t> item_ids;
    // Bodies are resolved once per representation, however often it is placed.
    for (std::uint64_t rep : sorted_unique(std::move(rep_ids))) {
        std::vector<RepresentationBody> list = representation_bodies(*model, rep);
        for (const RepresentationBody& b : list) item_ids.push_back(b.item);
        bodies.emplace(rep, std::move(list));
    }
    // Different representations may list the same item, so the ids need their own pass to remove
    // duplicates.
    item_ids = sorted_unique(std::move(item_ids));

    // The colour table is shared because the tasks keep it; the hidden set is needed only while
    // nodes are made and stays local.
    const auto colours = std::make_shared<const ItemColourTable>(collect_item_colours(*model));
    const InvisibleSet hidden = collect_invisible_items(*model);
    std::unordered_map<std::uint64_t, ItemState> items;
    std::vector<std::shared_ptr<ItemCells>> all_cells;
    all_cells.reserve(item_ids.size());
    for (std::uint64_t item : item_ids) {
        ItemState state{std::make_shared<ItemCells>(), representation_item_colour(*model, *colours, item),
                        is_csg_solid_instance(*model, item)};
        // The pointer is copied before state is moved into the map. The map ends with this
        // function, while all_cells goes to the document so that it can empty the results later.
        all_cells.push_back(state.cells);
        items.emplace(item, std::move(state));
    }

    std::vector<std::uint64_t> wire_ids;
    for (const RepresentationPlacement& p : wires.placements) wire_ids.push_back(p.representation);
    std::unordered_map<std::uint64_t, std::vector<WireframeCurve>> curves;
    for (std::uint64_t rep : sorted_unique(std::move(wire_ids))) curves.emplace(rep, collect_wireframe_curves(*model, rep));

    const auto counters = std::make_shared<FaceCounters>();
    StepNodeTables tables;
    // Must follow the filling of bodies and curves, which the count reads. Assembly nodes come on
    // top, so this is a starting capacity and not a limit.
    tables.reserve(leaf_node_count(shapes, bodies, wires, curves));
    // One map serves both loops, so what the shape loop records about assembly paths is still
    // there for the wireframes.
    AssemblyChainMap chains;

    for (const RepresentationPlacement& p : shapes.placements) {
        const std::optional<NodeIndex> parent = assembly_parent_node(p.path, tables, chains);
        const bool rep_hidden = hidden.contains(p.representation);
        const auto found = bodies.find(p.representation);
        if (found == bodies.end() || found->second.empty()) {
            // A placement without bodies keeps its place in the tree under the representation's
            // id. It gets no sources, and its table entries stay empty.
            SceneNode node;
            node.id = step_id_text(p.representation);
            node.name = p.name;
            node.kind = "part";
            node.attributes = p.attributes;
            node.transform = p.transform;
            node.visible = !rep_hidden;
            tables.push_node(std::move(node), parent);
            continue;
        }
        const std::vector<RepresentationBody>& list = found->second;
        for (const RepresentationBody& body : list) {
            const ItemState& state = items.at(body.item);
            SceneNode node;
            node.id = step_id_text(body.item);
            // A lone body takes the placement's name, such as "Bracket"; with two or more, each
            // body's own name tells the nodes apart.
            node.name = list.size() == 1 ? p.name : body.name;
            node.kind = "part";
            if (state.colour) node.colours.push_back(*state.colour);
            node.attributes = p.attributes;
            node.transform = p.transform;
            node.has_geometry = true;
            // Hiding either the representation or the item is enough to hide the node.
            node.visible = !rep_hidden && !hidden.contains(body.item);
            const NodeIndex index = tables.push_node(std::move(node), parent);
            // The task is new for each node, but its cells, model, colours and counters are
            // shared. The braces are positional, so their order must match the members of
            // ItemTask.
            auto task = std::make_shared<const ItemTask>(ItemTask{options, state.cells, model, colours, counters,
                                                                  body.item, state.colour, colors, state.csg});
            install_sources(tables, index, task);
            tables.meshing_costs[index] = body.meshing_cost;
        }
    }

    for (const RepresentationPlacement& p : wires.placements) {
        const std::optional<NodeIndex> parent = assembly_parent_node(p.path, tables, chains);
        const auto found = curves.find(p.representation);
        if (found == curves.end()) continue;
        const bool rep_hidden = hidden.contains(p.representation);
        for (const WireframeCurve& curve : found->second) {
            if (curve.segments.empty()) continue;
            SceneNode node;
            node.id = step_id_text(curve.curve_id);
            // With several curves the id keeps the names distinct, as in "curve " followed by the
            // id text.
            node.name = found->second.size() == 1 ? p.name : "curve " + step_id_text(curve.curve_id);
            node.kind = "curve";
            if (const auto c = colours->find(curve.curve_id); c != colours->end()) node.colours.push_back(c->second);
            node.transform = p.transform;
            node.has_geometry = true;
            node.visible = !rep_hidden && !hidden.contains(curve.curve_id);
            const NodeIndex index = tables.push_node(std::move(node), parent);
            // The segments are the node's whole geometry: no task or closure is installed for a
            // curve.
            tables.curves[index] = curve.segments;
        }
    }

    const LengthUnitResult unit = resolve_length_unit(*model);
    // Without a unit the scale falls back to 1.0, so a coordinate of 25 counts as 25 metres, and
    // the diagnostic says that no unit was found. With 0.001 it would be 0.025 metres.
    scene.metres_per_unit = unit.found ? unit.metres_per_unit : 1.0;
    if (!unit.found) scene.diagnostics.emplace_back(kNoLengthUnitDiagnostic);
    const std::vector<std::string> schema_names = file_schema_names(*model);
    if (model->schema_substitute)
        scene.diagnostics.push_back("no schema registered for " + joined(schema_names) + "; read against " +
                                    *model->schema_substitute +
                                    ", which defines almost                  everything this file contains");
    if (model->decoding_warning) scene.diagnostics.push_back(*model->decoding_warning);

    scene.model_attributes.push_back({"Schema", text_attribute(joined(schema_names))});
    if (model->schema_name) scene.model_attributes.push_back({"Schema read", text_attribute(*model->schema_name)});

    // Each call takes the model by move and returns it with one more table attached. The tables
    // are indexed like scene.nodes, so none may be reordered or shortened on the way.
    SceneModel sm = scene_new_default(std::move(tables.builders), "brep");
    sm = scene_with_threaded_builders(std::move(sm), std::move(tables.threaded_builders));
    sm = scene_with_isocurve_builders(std::move(sm), std::move(tables.isocurves));
    sm = scene_with_surface_providers(std::move(sm), std::move(tables.surfaces));
    sm = scene_with_triangle_estimators(std::move(sm), std::move(tables.estimators));
    sm = scene_with_brep_providers(std::move(sm), std::move(tables.breps));
    sm = scene_with_curve_beziers(std::move(sm), std::move(tables.curves));
    sm = scene_with_meshing_costs(std::move(sm), std::move(tables.meshing_costs));
    scene.nodes = std::move(tables.nodes);
    scene.roots = std::move(tables.roots);
    // The document gets the same counters the tasks hold, so its diagnostics reflect meshing that
    // happens after the read.
    scene.scene = std::make_unique<StepDocument>(std::move(sm), counters, std::move(all_cells));
    return scene;
}

}  // namespace morvalden
