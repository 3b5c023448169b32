/*
 * Turns one item of a representation into what nodes draw: a mesh with edges, isocurves, packed
 * surfaces or a B-rep. An ordinary item has its faces collected, read into a B-rep and converted
 * with tolerances taken from the mesh options and the size of the model read; a constructive solid
 * gets only a mesh, made through csg_item_mesh. The functions that take an ItemTask, apart from
 * the triangle estimate, put these conversions behind the item's once cells, so nodes holding the
 * same cells share one result. On that path the task's csg flag picks the branch, while mesh_item
 * and pack_item_surfaces ask the model themselves.
 */
#include "step_reader/item_tasks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brep_gpu/gpu_face_packer.h"
#include "brep_model/trimmed_brep/edge_beziers.h"
#include "brep_tessellation/grid/triangle_estimate.h"
#include "brep_tessellation/isocurve/face_isocurves.h"
#include "brep_tessellation/tessellation.h"
#include "codec/utf8_text.h"
#include "core/mesh/mesh_feature_edges.h"
#include "core/mesh_quality.h"
#include "core/work_pool.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_face_cost.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_reader/csg_solids.h"
#include "step_reader/value_readers.h"

namespace morvalden {
namespace {

constexpr float kChordQuality = 0.5f;
constexpr float kEdgeLengthQuality = 0.3f;
constexpr std::uint64_t kIsocurveLines = 1;
constexpr double kFeatureEdgeCosine = 0.766;

std::vector<PlacedFace> item_faces(const StepModel& model, std::uint64_t item)
{
    std::vector<PlacedFace> faces;
    collect_representation_faces(model, item, Transform{}, 0, faces);
    return faces;
}

// Being set is enough: a value of "0" turns the trace on as well. Only an unset variable or one
// that is not valid UTF-8 leaves it off.
bool surface_why_enabled()
{
    const char* value = std::getenv("MORVALDEN_SURFACE_WHY");
    return value && is_valid_utf8(value);
}

void surface_why(std::string_view line)
{
    // The whole line is put together first and written with one fwrite, so that lines from several
    // threads do not mix piece by piece.
    std::string text = "[surface-why] ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// "boolean result", "block", "right circular cone": what the trace calls the solid.
std::string csg_kind_words(const StepModel& model, std::uint64_t item)
{
    // An id that does not resolve is called "solid".
    const std::optional<InstanceRef> ref = instance_by_id(model, item);
    std::string words(ref ? instance_entity_name(*ref) : std::string_view("solid"));
    // Works on ASCII letters alone and so does not depend on the locale: "BOOLEAN_RESULT" becomes
    // "boolean result".
    for (char& c : words) c = c == '_' ? ' ' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return words;
}

// Exact comparison without a tolerance. A colour with a NaN component equals nothing, not even
// itself.
bool same_colour(const Color4f& a, const Color4f& b) noexcept
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Relies on the mesh holding its triangles in face order, counts[k] of them for faces[k]. With
// counts 2, 0, 3 the first face owns triangles 0 to 1 (indices 0 to 5), the second none, and the
// third triangles 2 to 4 (indices 6 to 14).
void colour_faces(TriangleMesh& mesh, const std::vector<PlacedFace>& faces,
                  const std::vector<std::uint32_t>& counts, const ItemColourTable& colours,
                  const std::optional<Color4f>& item_colour)
{
    // White stays on the vertices of faces for which neither the table nor the item gives a
    // colour.
    mesh.colors.assign(mesh.positions.size(), Color4f{1.0f, 1.0f, 1.0f, 1.0f});
    const std::size_t triangles = mesh.triangle_count();
    std::size_t start = 0;
    const std::size_t walked = std::min(faces.size(), counts.size());
    for (std::size_t k = 0; k < walked && start < triangles; ++k) {
        // Counts that add up to more than the mesh holds are cut at its last triangle, so the
        // index loop below stays inside the index list.
        const std::size_t end = std::min(triangles, start + counts[k]);
        std::optional<Color4f> c;
        if (!colours.empty()) {
            const auto found = colours.find(faces[k].face_id);
            // The face's own colour wins; the item's colour stands in only for a face missing from
            // the table.
            c = found != colours.end() ? std::optional<Color4f>(found->second) : item_colour;
        } else {
            c = item_colour;
        }
        if (c) {
            for (std::size_t i = start * 3; i < end * 3; ++i) {
                const std::uint32_t v = mesh.indices[i];
                // A vertex used by two faces ends up with the colour of the later one.
                if (v < mesh.colors.size()) mesh.colors[v] = *c;
            }
        }
        start = end;
    }
}

}  // namespace

std::vector<RepresentationBody> representation_bodies(const StepModel& model, std::uint64_t representation)
{
    std::vector<RepresentationBody> out;
    const std::optional<InstanceRef> rep = instance_by_id(model, representation);
    if (!rep) return out;
    const std::optional<std::span<const StepValue>> items = list_attribute(*rep, "items");
    if (!items) return out;
    for (std::uint64_t e : reference_list_ids(*items)) {
        const bool csg = is_csg_solid_instance(model, e);
        // A constructive solid is listed without being evaluated, so one that later gives no mesh
        // is still a body here.
        const std::vector<PlacedFace> faces = csg ? std::vector<PlacedFace>{} : item_faces(model, e);
        if (!csg && faces.empty()) continue;
        // The step id text is the name until a meaningful name attribute replaces it, so a body is
        // not left with a blank or placeholder name from the file.
        RepresentationBody body{e, step_id_text(e), csg ? -1.0 : step_faces_meshing_cost(model, faces)};
        if (const std::optional<InstanceRef> ref = instance_by_id(model, e)) {
            const std::optional<std::string_view> name = attribute_text(*ref, "name");
            if (name && is_meaningful_name(*name)) body.name = std::string(*name);
        }
        out.push_back(std::move(body));
    }
    return out;
}

MeshOptions step_mesh_options(bool uvs, bool simple_mesh)
{
    MeshOptions o;
    o.weld_mode = 0;
    o.chord_quality = kChordQuality;
    o.edge_length_quality = kEdgeLengthQuality;
    o.simple_mesh = simple_mesh ? 1 : 0;
    o.mode = uvs ? 2 : 3;
    return o;
}

ItemTolerances item_tolerances(const MeshOptions& options, double size) noexcept
{
    ItemTolerances t;
    const double chord = chord_tolerance_from_quality(options.chord_quality, size);
    // A NaN chord would make every flatness test fail; not-a-number sizes come from empty items.
    t.chord = chord > 1e-9 ? chord : 1e-9;
    const double edge = max_edge_length_from_quality(options.edge_length_quality, size);
    // The same form of test as for the chord: a NaN fails the comparison and becomes 0, which
    // means no limit on the edge length.
    t.max_edge = edge > 0.0 ? edge : 0.0;
    return t;
}

// The size is handed back beside the B-rep because item_tolerances needs it and it is known only
// once the faces have been read.
ItemBrep build_item_brep(const StepModel& model, std::uint64_t item)
{
    const std::vector<PlacedFace> faces = item_faces(model, item);
    StepBrep read = read_step_faces_into_brep(model, faces);
    return ItemBrep{std::move(read.brep), read.model_size};
}

MeshTaskOutput mesh_csg_item(const StepModel& model, std::uint64_t item)
{
    MeshTaskOutput out;
    // When the evaluation gives nothing the mesh stays empty, and the caller gets an empty result
    // instead of an error.
    if (std::optional<TriangleMesh> mesh = csg_item_mesh(model, item)) out.result.mesh = std::move(*mesh);
    // There is no B-rep to take edges from, so they are found on the triangles themselves.
    const std::vector<Segment3> edges = mesh_feature_edges(out.result.mesh, kFeatureEdgeCosine);
    // Every segment becomes a polyline of its own with two points, hence twice as many points as
    // lines.
    out.result.edge_polylines.reserve(edges.size(), edges.size() * 2);
    for (const Segment3& s : edges) out.result.edge_polylines.push_segment(s[0], s[1]);
    return out;
}

MeshTaskOutput mesh_item(const StepModel& model, std::uint64_t item, const MeshOptions& options,
                         const ItemColourTable& colours, bool colors, const std::optional<Color4f>& colour,
                         WorkPool* pool)
{
    // Options, colours and pool play no part for a constructive solid.
    if (is_csg_solid_instance(model, item)) return mesh_csg_item(model, item);
    MeshTaskOutput out;
    const std::vector<PlacedFace> faces = item_faces(model, item);
    StepBrep read = read_step_faces_into_brep(model, faces, pool);
    const ItemTolerances tol = item_tolerances(options, read.model_size);
    // The edges' Bezier segments need nothing of the mesh: on a pool they are
    // made beside it.
    BrepTessellation t;
    BezierList edge_segments;
    // The two parts may run at the same time: part 0 writes only t and part 1 only edge_segments.
    // A further part would need a variable of its own too.
    const auto part = [&](std::size_t k) {
        if (k == 0) {
            // The tessellation is given the same pool that may be running this part, so the pool
            // is used from inside its own work.
            t = tessellate_brep_with_edge_polylines(read.brep, options.simple_mesh, options.mode, tol.chord, tol.max_edge,
                                                    pool);
        } else {
            edge_segments = brep_edge_beziers(read.brep, tol.chord);
        }
    };
    if (pool) {
        pool->for_each_index(2, part);
    } else {
        part(0);
        part(1);
    }
    if (colors) {
        // A face without a style of its own shows the item's own style; the
        // node's colour (the most common face colour) only when the item has none.
        const auto own = colours.find(item);
        colour_faces(t.mesh, faces, t.face_triangle_counts, colours,
                     own != colours.end() ? std::optional<Color4f>(own->second) : colour);
    }
    // A count of zero marks a face that was read but got no triangle.
    out.faces_without_triangles = static_cast<std::uint64_t>(
        std::count(t.face_triangle_counts.begin(), t.face_triangle_counts.end(), 0u));
    out.budget_skipped_faces = t.budget_skipped_face_count;
    out.result.mesh = std::move(t.mesh);
    out.result.edge_polylines = PolylineList(t.edge_polylines);
    out.result.edge_segments = std::move(edge_segments);
    return out;
}

// Gives nothing for a constructive solid and for an item without faces, and with the trace on says
// which of the two it was.
std::optional<GpuFaceList> pack_item_surfaces(const StepModel& model, std::uint64_t item, const MeshOptions& options)
{
    const bool why = surface_why_enabled();
    if (is_csg_solid_instance(model, item)) {
        if (why) surface_why("body is CSG (" + csg_kind_words(model, item) + ")");
        return std::nullopt;
    }
    const std::vector<PlacedFace> faces = item_faces(model, item);
    if (faces.empty()) {
        if (why) surface_why("body has no faces");
        return std::nullopt;
    }
    StepBrep read = read_step_faces_into_brep(model, faces);
    // The chord tolerance is worked out as for the item's mesh, so with the same options both
    // follow the surfaces equally closely.
    return pack_brep_surfaces(read.brep, item_tolerances(options, read.model_size).chord);
}

namespace {

// The one place that fills the mesh cell. The reference it returns points at the pointer inside
// the cell, so it must not be kept beyond a forget.
const std::shared_ptr<const ItemResult>& item_result_cell(const ItemTask& task, WorkPool* pool)
{
    return task.cells->result.get_or_fill([&] {
        // Counts every run, also one after a forget, which empties the cells but leaves this
        // number alone.
        task.cells->mesh_conversions.fetch_add(1, std::memory_order_relaxed);
        MeshTaskOutput r = task.csg ? mesh_csg_item(*task.model, task.item)
                                    : mesh_item(*task.model, task.item, task.options, *task.colours, task.colors,
                                                task.colour, pool);
        // An item filled again after its meshes were forgotten has been counted.
        if (!task.cells->counted.exchange(true)) {
            // exchange hands back the earlier value, so only the first fill gets here and adds to
            // the counters that several items may share.
            task.counters->without_triangles.fetch_add(r.faces_without_triangles, std::memory_order_relaxed);
            task.counters->budget_skipped.fetch_add(r.budget_skipped_faces, std::memory_order_relaxed);
        }
        // Colours that are all alike are dropped. The mesh keeps a colour per vertex only when at
        // least one vertex differs from the first.
        std::vector<Color4f>& c = r.result.mesh.colors;
        if (!c.empty() && std::all_of(c.begin(), c.end(), [&](const Color4f& x) { return same_colour(x, c.front()); }))
            c.clear();
        return std::make_shared<const ItemResult>(std::move(r.result));
    });
}

}  // namespace

// The reference is good only until the cells are forgotten. A caller that needs the mesh for
// longer takes it through step_node_mesh_from_shared, which shares ownership.
const ItemResult& compute_item_mesh_cell(const ItemTask& task, WorkPool* pool)
{
    return *item_result_cell(task, pool);
}

// The node's pointers outlive a forget, since each owns a share of the whole result. A request
// after the forget converts again and gives a different object.
NodeBuild step_node_mesh_from_shared(const ItemTask& task, WorkPool* pool)
{
    const std::shared_ptr<const ItemResult>& r = item_result_cell(task, pool);
    NodeBuild built;
    // Pointers into the item's result that keep it whole: nothing is copied.
    built.shared_mesh = std::shared_ptr<const TriangleMesh>(r, &r->mesh);
    built.shared_edge_polylines = std::shared_ptr<const PolylineList>(r, &r->edge_polylines);
    built.shared_edge_beziers = std::shared_ptr<const BezierList>(r, &r->edge_segments);
    return built;
}

BezierList step_node_isocurves_from_shared(const ItemTask& task)
{
    return task.cells->isocurves.get_or_fill([&] {
        // The empty list is kept in the cell like any other result.
        if (task.csg) return BezierList{};
        // Reads the faces anew and does not go through the B-rep cell, so asking for isocurves
        // does not leave a B-rep in memory.
        const ItemBrep b = build_item_brep(*task.model, task.item);
        return build_face_isocurves(b.brep, kIsocurveLines, item_tolerances(task.options, b.size).chord);
    });
}

std::optional<GpuFaceList> step_node_surfaces_from_shared(const ItemTask& task)
{
    // A refusal is a result too: the empty optional stays in the cell, and the item is not tried
    // again until the cells are forgotten.
    return task.cells->surfaces.get_or_fill([&] { return pack_item_surfaces(*task.model, task.item, task.options); });
}

std::shared_ptr<const TrimmedBrep> step_node_brep_from_shared(const ItemTask& task)
{
    return task.cells->brep.get_or_fill([&]() -> std::shared_ptr<const TrimmedBrep> {
        if (task.csg) return nullptr;
        ItemBrep b = build_item_brep(*task.model, task.item);
        // Callers must expect null, both for a constructive solid and for an item whose faces gave
        // an empty B-rep.
        if (b.brep.faces.empty()) return nullptr;
        return std::make_shared<const TrimmedBrep>(std::move(b.brep));
    });
}

// Uses the tolerances the mesh would get but makes no triangles. The number is not kept in a cell,
// so each call reads the item's faces again.
std::uint64_t estimate_representation_triangles(const ItemTask& task)
{
    ItemBrep b = build_item_brep(*task.model, task.item);
    const ItemTolerances tol = item_tolerances(task.options, b.size);
    return estimate_brep_triangle_count(b.brep, tol.chord, tol.max_edge);
}

}  // namespace morvalden
