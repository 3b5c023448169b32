/*
 * Decoded IGES text becomes a scene here, with one root node per entity that stands on its own.
 * Curves are converted during the read, whereas a surface node gets closures for its mesh,
 * triangle estimate, isocurves and B-rep. Those closures share one state per node, so whichever
 * runs first prepares the face and the others reuse it. The per-node tables run in parallel and
 * are indexed by node number, so each node has to add exactly one entry to each of them.
 */
#include "iges_reader/iges_document.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/number_text.h"
#include "core/once_cell.h"
#include "document/scene_model/display_segments.h"
#include "iges_reader/iges_curves.h"
#include "iges_reader/iges_face_brep.h"
#include "iges_reader/iges_face_isocurves.h"

namespace morvalden {
namespace {

// These are the types that iges_curve_polyline converts, and the two lists have to change
// together: a type missing here is never drawn, and one missing there gives an empty line.
bool is_curve_type(std::uint32_t t) noexcept { return t == 100 || t == 102 || t == 106 || t == 110 || t == 126; }
bool is_surface_type(std::uint32_t t) noexcept { return t == 128 || t == 143 || t == 144; }

// The face, B-rep and build count of one surface node. Its closures run on
// whatever thread asks, several at once: the face and the placed B-rep are
// each built once, under their cells' guards. The entity is found by its
// position, so two entities with one DE number each keep their own geometry.
struct SurfaceNodeState {
    // Shared ownership keeps the decoded file alive for as long as any closure of any surface node
    // exists, well after the read has returned.
    std::shared_ptr<const IgesFile> file;
    std::uint64_t position = 0;
    IgesConversionSettings settings;
    OnceCell<std::optional<IgesNodeFace>> face;
    OnceCell<std::shared_ptr<const TrimmedBrep>> brep;
    // Mutable because placed_brep is const, and atomic because the count may be read while another
    // thread builds.
    mutable std::atomic<std::uint32_t> brep_builds{0};

    const IgesEntity& entity() const { return file->entities[static_cast<std::size_t>(position)]; }

    // The pointer leads into the cell, so it is valid as long as this state lives. A face that
    // could not be prepared is stored as an empty optional and gives null on later calls too,
    // without another attempt.
    const IgesNodeFace* prepared() const
    {
        const std::optional<IgesNodeFace>& f =
            face.get_or_fill([&] { return iges_prepare_node_face(*file, entity(), settings); });
        return f ? &*f : nullptr;
    }

    std::shared_ptr<const TrimmedBrep> placed_brep() const
    {
        return brep.get_or_fill([&]() -> std::shared_ptr<const TrimmedBrep> {
            // Counting inside the fill records builds, not requests, and includes a build that
            // ends without a B-rep. Relaxed order is enough because no other data is published
            // through the counter.
            brep_builds.fetch_add(1, std::memory_order_relaxed);
            // The face cell may be filled while the B-rep cell is being filled, but preparing a
            // face never asks for the B-rep. That one-way order keeps the two guards from waiting
            // on each other.
            const IgesNodeFace* f = prepared();
            if (!f) return nullptr;
            std::optional<TrimmedBrep> b = iges_node_face_brep(*f);
            return b ? std::make_shared<const TrimmedBrep>(std::move(*b)) : nullptr;
        });
    }
};

// Only the face is kept between calls; the closure itself stores no mesh and builds one each time
// it runs. A face that cannot be prepared or meshed gives an empty mesh.
MeshProvider mesh_builder(std::shared_ptr<const SurfaceNodeState> state)
{
    return [state = std::move(state)] {
        const IgesNodeFace* f = state->prepared();
        if (!f) return TriangleMesh{};
        return iges_node_face_mesh(*f, state->settings).value_or(TriangleMesh{});
    };
}

// An estimate needs the prepared face, so asking for one already does that part of the work for a
// later mesh.
TriangleEstimator triangle_estimator(std::shared_ptr<const SurfaceNodeState> state)
{
    return [state = std::move(state)]() -> std::optional<std::uint64_t> {
        const IgesNodeFace* f = state->prepared();
        return f ? iges_node_face_triangle_estimate(*f, state->settings) : std::nullopt;
    };
}

BrepProvider brep_provider(std::shared_ptr<const SurfaceNodeState> state)
{
    return [state = std::move(state)] { return state->placed_brep(); };
}

// The face's isocurves, placed like its mesh, as straight segments.
IsocurveBuilder isocurve_builder(std::shared_ptr<const SurfaceNodeState> state)
{
    return [state = std::move(state)]() -> std::optional<BezierList> {
        const IgesNodeFace* f = state->prepared();
        if (!f) return std::nullopt;
        // The lines are traced on the surface in its own space, so the node's matrix has to be
        // applied to them afterwards, point by point.
        std::vector<Polyline> lines = trimmed_surface_isocurve_polylines(f->face.surface, f->face.outer, f->face.holes);
        if (lines.empty()) return std::nullopt;
        if (!(f->transform == Transform{})) {
            for (Polyline& line : lines) {
                for (Vec3& p : line) p = apply_point(f->transform, p);
            }
        }
        return polylines_to_cubic_beziers(lines);
    };
}

float unit_component(double percent) noexcept
{
    // glTF and the host's colour arrays take components in [0, 1].
    const double v = percent / 100.0;
    // Written as a negated comparison so that NaN, which fails every comparison, lands on 0. The
    // limits are tested in double before narrowing: 50 gives 0.5 and 250 gives 1.
    if (!(v > 0.0)) return 0.0f;
    return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

// An empty result becomes none, so that the caller marks the node as having no geometry.
std::optional<BezierList> curve_list(const IgesFile& file, const IgesEntity& e, const IgesConversionSettings& settings)
{
    const Polyline line = iges_curve_polyline(file, e, settings);
    BezierList segments = polylines_to_cubic_beziers(std::span<const Polyline>(&line, 1));
    if (segments.empty()) return std::nullopt;
    return segments;
}

// The id is the DE number, which two entities may share, so the key is the node's index. An entity
// without a label takes its type name as its name.
SceneNode scene_node(const IgesFile& file, const IgesEntity& e, NodeIndex index, bool has_geometry)
{
    SceneNode node;
    node.id = number_text(e.de_number);
    node.kind = std::string(iges_entity_type_name(e.entity_type));
    node.name = e.label.empty() ? node.kind : e.label;
    if (const std::optional<Color4f> c = iges_entity_colour(file, e.colour)) node.colours.push_back(*c);
    node.attributes = {{"entity type", integer_attribute(e.entity_type)},
                       {"form", integer_attribute(e.form)},
                       {"level", integer_attribute(e.level)},
                       {"colour", integer_attribute(e.colour)}};
    node.key = index;
    node.has_geometry = has_geometry;
    node.visible = !e.blanked;
    return node;
}

}  // namespace

std::optional<Color4f> iges_entity_colour(const IgesFile& file, std::int64_t colour_number)
{
    static constexpr Color4f kStandard[8] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                             {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
    // The table starts at colour number 1, so number 2 is entry 1, red.
    if (colour_number >= 1 && colour_number <= 8) return kStandard[colour_number - 1];
    if (colour_number >= 0) return std::nullopt;
    // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, which has no
    // positive counterpart. Colour number -5 looks up DE number 5.
    const std::uint64_t de = std::uint64_t{0} - static_cast<std::uint64_t>(colour_number);
    const IgesEntity* definition = iges_entity_by_de(file, de);
    if (!definition || definition->entity_type != 314 || definition->parameters.size() < 3) return std::nullopt;
    const std::optional<double> r = iges_number(definition->parameters[0]), g = iges_number(definition->parameters[1]),
                                b = iges_number(definition->parameters[2]);
    if (!r || !g || !b) return std::nullopt;
    return Color4f{unit_component(*r), unit_component(*g), unit_component(*b), 1.0f};
}

ReadResult read_iges_document(ByteSpan bytes)
{
    auto decoded = decode_iges_text(bytes);
    if (auto* error = std::get_if<std::string>(&decoded)) return ParsingError{std::move(*error)};
    const auto file = std::make_shared<const IgesFile>(std::move(std::get<IgesFile>(decoded)));
    const IgesConversionSettings settings;

    LoadedScene scene;
    std::vector<MeshProvider> meshes;
    std::vector<std::optional<BezierList>> curves;
    std::vector<TriangleEstimator> estimators;
    std::vector<BrepProvider> breps;
    std::vector<IsocurveBuilder> isocurves;
    std::vector<std::shared_ptr<const std::atomic<std::uint32_t>>> brep_builds;
    // Subordinate values 1 and 3 mark an entity as physically dependent on a parent, which uses it
    // in its own geometry. Value 2, logical dependence alone, still makes a node, provided the use
    // flag is 0.
    const auto is_node = [](const IgesEntity& e) { return !(e.subordinate == 1 || e.subordinate == 3 || e.use_flag != 0); };
    // Every table below gets one entry per node: each is sized once.
    const auto node_count = static_cast<std::size_t>(std::count_if(file->entities.begin(), file->entities.end(), is_node));
    scene.nodes.reserve(node_count);
    scene.roots.reserve(node_count);
    meshes.reserve(node_count);
    curves.reserve(node_count);
    estimators.reserve(node_count);
    breps.reserve(node_count);
    isocurves.reserve(node_count);
    brep_builds.reserve(node_count);
    for (std::uint64_t position = 0; position < file->entities.size(); ++position) {
        const IgesEntity& e = file->entities[static_cast<std::size_t>(position)];
        if (!is_node(e)) continue;
        // Taken before the push, so it equals the position that this node gets in each of the
        // tables.
        const NodeIndex index = scene.nodes.size();
        std::optional<BezierList> curve = is_curve_type(e.entity_type) ? curve_list(*file, e, settings) : std::nullopt;
        const bool surface = is_surface_type(e.entity_type);
        // A surface counts as having geometry by its type alone, since its face is not prepared
        // until someone asks. A curve counts only if its conversion gave segments.
        scene.nodes.push_back(scene_node(*file, e, index, curve.has_value() || surface));
        scene.roots.push_back(index);
        curves.push_back(std::move(curve));
        if (surface) {
            auto state = std::make_shared<SurfaceNodeState>();
            state->file = file;
            state->position = position;
            state->settings = settings;
            meshes.push_back(mesh_builder(state));
            estimators.push_back(triangle_estimator(state));
            isocurves.push_back(isocurve_builder(state));
            // The pointer shares ownership of the whole state but points at its counter, so the
            // count can be read as long as the scene holds it. It has to be made before the next
            // line moves the state away.
            brep_builds.emplace_back(state, &state->brep_builds);
            breps.push_back(brep_provider(std::move(state)));
        } else {
            // Empty entries keep the tables in step with the node numbers. Leaving one out would
            // shift the providers of all later nodes.
            meshes.emplace_back();
            estimators.emplace_back();
            isocurves.emplace_back();
            brep_builds.emplace_back();
            breps.emplace_back();
        }
    }
    scene.metres_per_unit = iges_unit_metres(file->global);
    // A version flag of 11 and the unit name MM give "IGES 11 (MM)".
    std::string schema = "IGES ";
    append_number(schema, file->global.version_flag);
    schema += " (" + file->global.unit_name + ")";
    scene.model_attributes.push_back({"Schema", text_attribute(std::move(schema))});
    scene.diagnostics = file->diagnostics;

    SceneModel model = scene_new(std::move(meshes), std::move(curves), "brep");
    model = scene_with_triangle_estimators(std::move(model), std::move(estimators));
    model = scene_with_brep_providers(std::move(model), std::move(breps));
    model = scene_with_isocurve_builders(std::move(model), std::move(isocurves));
    scene.scene = std::make_unique<IgesScene>(std::move(model), std::move(brep_builds));
    return scene;
}

}  // namespace morvalden
