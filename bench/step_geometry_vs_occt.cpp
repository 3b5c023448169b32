// STEP geometry against OpenCASCADE 7.6's STEP reader (STEPControl_Reader with
// TransferRoots), in one run, single-threaded on both sides.
//
//   step_geometry_vs_occt [SYNTHETIC_MB=20]   times per file: every item into B-reps
//                                             (no meshing) against TransferRoots
//   step_geometry_vs_occt --check [FILE...]   per file: face counts, boxes and mesh
//                                             areas at one chord tolerance, closed solids;
//                                             exit status 1 when any check fails
//   step_geometry_vs_occt --faces FILE        face by face: areas and boxes of both
//                                             sides, solid volumes, our open edges
//
// Both sides are compared item by item, not placed: each distinct face of the
// reference's result is taken without its location, as each representation
// item of ours is. The reference converts lengths to millimetres; ours are
// scaled by the file's unit for the comparison. MORVALDEN_SHARED names the
// shared folder (default: ../shared beside the source tree).

#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "brep_tessellation/tessellation.h"
#include "core/bounds.h"
#include "step_file/step_parser.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_units.h"
#include "corpus_files.h"
#include "synthetic_step_file.h"
#include "support/solid_checks.h"
#include "support/step_item_sweep.h"

namespace {

namespace fs = std::filesystem;
using morvalden::Vec3;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using morvalden::bench::shared_folder;
using morvalden::bench::step_corpus_files;

// ---- ours ----

struct OurItem {
    // Kept in the file's own length unit. Callers scale areas, boxes and volumes to millimetres
    // after meshing.
    morvalden::StepBrep brep;
    // Set for the three solid entity names tested in our_items(). Only these items must mesh
    // without open edges, since a sheet has a border of its own.
    bool solid = false;
    std::vector<std::uint64_t> face_ids;  // the B-rep's faces in order
};

// True for a bare ADVANCED_FACE listed by a representation in `aspects`. An id that finds no
// instance gives false, so our_items() has to test for the missing item itself.
bool face_aspect_item(const morvalden::StepModel& model, const std::unordered_set<std::uint64_t>& aspects,
                      const morvalden::test::StepItemEntry& entry)
{
    const auto item = morvalden::instance_by_id(model, entry.item_id);
    return item && aspects.count(entry.representation_id) && morvalden::instance_entity_name(*item) == "ADVANCED_FACE";
}

// Collects the step ids of representations that describe a shape aspect. It goes from each
// SHAPE_DEFINITION_REPRESENTATION to its property and on to what that property defines. A link
// with any of these references missing is passed over.
std::unordered_set<std::uint64_t> aspect_representations(const morvalden::StepModel& model)
{
    std::unordered_set<std::uint64_t> out;
    auto links = morvalden::instances_of_type(model, "SHAPE_DEFINITION_REPRESENTATION");
    while (auto link = links.next()) {
        // "definition" is read twice on purpose: the link's attribute leads to the property, and
        // the property's own attribute leads to the thing described, which is what the
        // SHAPE_ASPECT test needs.
        const auto property = morvalden::attribute_instance(*link, "definition");
        const auto definition = property ? morvalden::attribute_instance(*property, "definition") : std::nullopt;
        const auto rep = morvalden::attribute_instance(*link, "used_representation");
        if (definition && rep && morvalden::instance_entity_name(*definition) == "SHAPE_ASPECT") {
            out.insert(morvalden::instance_step_id(*rep));
        }
    }
    return out;
}

// Every item's faces into a B-rep: mapped items are left out (their
// representation's own items give the same faces), as are face-only shape aspects.
std::vector<OurItem> our_items(const morvalden::StepModel& model)
{
    std::vector<OurItem> out;
    const auto aspects = aspect_representations(model);
    for (const auto& entry : morvalden::test::step_representation_items(model)) {
        const auto item = morvalden::instance_by_id(model, entry.item_id);
        if (!item || morvalden::instance_entity_name(*item) == "MAPPED_ITEM" || face_aspect_item(model, aspects, entry)) continue;
        std::vector<morvalden::PlacedFace> faces;
        // A default Transform is passed, not a placement, so the faces stay in the item's own
        // coordinates, to match reference faces stripped of their location.
        morvalden::collect_representation_faces(model, entry.item_id, morvalden::Transform{}, 0, faces);
        if (faces.empty()) continue;
        const std::string_view name = morvalden::instance_entity_name(*item);
        OurItem our{morvalden::read_step_faces_into_brep(model, faces),
                    name == "MANIFOLD_SOLID_BREP" || name == "BREP_WITH_VOIDS" || name == "FACETED_BREP", {}};
        // check() and faces_report() look up face_ids with the B-rep's face number, so the ids
        // must be stored in the order in which the faces were handed to the reader.
        for (const auto& face : faces) our.face_ids.push_back(face.face_id);
        out.push_back(std::move(our));
    }
    return out;
}

// Area and box of `count` triangles from triangle `first`, scaled by `scale`.
std::pair<double, morvalden::Box3> triangles_area_and_box(const morvalden::TriangleMesh& m, std::size_t first,
                                                          std::size_t count, double scale)
{
    double area = 0.0;
    morvalden::Box3 box;
    // The second condition stops at the end of the index list when `count` reaches past it. With
    // 12 indices, first 3 and count 5, triangle 3 is read (11 < 12) and triangle 4 is not (14).
    for (std::size_t t = first; t < first + count && 3 * t + 2 < m.indices.size(); ++t) {
        // Corners are scaled before measuring, so lengths grow by `scale` and areas by its square:
        // for a file in inches, 25.4 and 645.16. A count of zero gives area 0 and an empty box.
        const Vec3 a = m.positions[m.indices[3 * t]] * scale, b = m.positions[m.indices[3 * t + 1]] * scale,
                   c = m.positions[m.indices[3 * t + 2]] * scale;
        area += 0.5 * morvalden::length(morvalden::cross(b - a, c - a));
        box.add(a), box.add(b), box.add(c);
    }
    return {area, box};
}

// ---- the reference ----

struct Reference {
    // Stays false when the file could not be read. Callers must test it before using the other
    // fields.
    bool ok = false;
    // The whole result with its placements, used for the solid volume in faces_report().
    TopoDS_Shape shape;
    std::vector<TopoDS_Face> faces;  // distinct, without location
    // Also true when the result has no shell at all. One open shell turns it false for the whole
    // file, and check() then asks no item of that file to be closed.
    bool all_shells_closed = true;
};

// Reads and transfers one file, then gathers its distinct faces in the order the explorer meets
// them. That order matters, because the callers pair these faces with ours by position.
Reference reference_read(const fs::path& path)
{
    Reference r;
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return r;
    reader.TransferRoots();
    r.shape = reader.OneShape();
    std::set<const void*> seen;
    for (TopExp_Explorer ex(r.shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        // The explorer visits a shared face once per occurrence, but all occurrences have the same
        // TShape pointer. A part of 6 faces placed twice is visited 12 times and leaves 6 entries.
        // Setting an empty location takes the placement off.
        if (seen.insert(f.TShape().get()).second) r.faces.push_back(TopoDS::Face(f.Located(TopLoc_Location())));
    }
    for (TopExp_Explorer ex(r.shape, TopAbs_SHELL); ex.More(); ex.Next()) {
        if (!BRep_Tool::IsClosed(ex.Current())) r.all_shells_closed = false;
    }
    r.ok = true;
    return r;
}

// Faces the reference gets wrong, left out of both sides' boxes and areas.
// Each is still compared: when the reference's face comes out like ours, the
// entry is stale and the check fails until it is removed.
struct ReferenceFault {
    // Compared with the file name only, so the folder the file lies in does not matter.
    const char* file;
    std::uint64_t face_id;
    const char* why;
};
constexpr ReferenceFault kReferenceFaults[] = {
    // A quarter-sphere zone of the 1 mm shell, bounded from pole to pole along
    // the sphere's seam: the reference fills the rest of the sphere instead
    // (box to x = 310 mm past the closing plane at x = 250, area 34355 against
    // its twin face's 10765, solid volume 880933 mm3 against ours 23626, which
    // a shell of radii 59 and 60 with its neck comes to).
    {"HEAD_BACK.stp", 314, "the reference fills the complement of a sphere zone bounded along the seam through both poles"},
};

// Returns the entry for this face, or null when the reference is taken at its word. The pointer
// refers to the constant table and stays valid for the whole run.
const ReferenceFault* reference_fault(const fs::path& path, std::uint64_t face_id)
{
    for (const ReferenceFault& f : kReferenceFaults) {
        if (path.filename() == f.file && face_id == f.face_id) return &f;
    }
    return nullptr;
}

// The default value, area 0 and a void box, also stands for a reference face that does not exist
// in faces_report().
struct FaceMeasure {
    double area = 0.0;
    Bnd_Box box;
};

FaceMeasure reference_face(const TopoDS_Face& face, double chord)
{
    FaceMeasure m;
    BRepMesh_IncrementalMesh mesher(face, chord, Standard_False, 0.5, Standard_False);
    TopLoc_Location loc;
    const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
    // A face the mesher could not triangulate has a null handle, which is tested before each use
    // and leaves the area at 0. Triangles are numbered from 1.
    for (int k = 1; !t.IsNull() && k <= t->NbTriangles(); ++k) {
        int a = 0, b = 0, c = 0;
        t->Triangle(k).Get(a, b, c);
        const gp_Pnt pa = t->Node(a), pb = t->Node(b), pc = t->Node(c);
        m.area += 0.5 * gp_Vec(pa, pb).Crossed(gp_Vec(pa, pc)).Magnitude();
    }
    // The two false flags keep triangles and shape tolerances out of the box, so it is not widened
    // by the tolerances stored on edges and vertices.
    BRepBndLib::AddOptimal(face, m.box, false, false);
    return m;
}

double box_gap(const morvalden::Box3& ours, const Bnd_Box& ref)
{
    if (ours.empty() || ref.IsVoid()) return ours.empty() == ref.IsVoid() ? 0.0 : INFINITY;
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    ref.Get(x0, y0, z0, x1, y1, z1);
    return std::max({std::abs(ours.min.x - x0), std::abs(ours.min.y - y0), std::abs(ours.min.z - z0),
                     std::abs(ours.max.x - x1), std::abs(ours.max.y - y1), std::abs(ours.max.z - z1)});
}

// Compares each file as a whole, summing areas and boxes over its faces, and prints one row per
// file. Faces in kReferenceFaults are taken out of both sums and judged alone. A file that either
// side cannot read is passed over without counting as a failure.
int check(const std::vector<fs::path>& files)
{
    int failures = 0;
    std::printf("%-34s %13s %9s %11s %9s %s\n", "file", "faces ours/ref", "box gap", "chord", "area dev", "closed");
    for (const fs::path& path : files) {
        auto loaded = morvalden::test::load_bound_step_file(path.string());
        if (std::holds_alternative<std::string>(loaded)) continue;
        const auto& model = std::get<morvalden::StepModel>(loaded);
        const Reference ref = reference_read(path);
        if (!ref.ok) {
            std::printf("%-34s the reference cannot read it\n", path.filename().c_str());
            continue;
        }
        // Millimetres per file unit: 1000 for metres, 25.4 for inches (0.0254 / 0.001).
        const double mm = morvalden::resolve_length_unit(model).metres_per_unit / 0.001;
        const std::vector<OurItem> items = our_items(model);
        std::size_t our_faces = 0;
        for (const auto& item : items) our_faces += item.brep.brep.faces.size();

        Bnd_Box whole;
        for (const TopoDS_Face& f : ref.faces) BRepBndLib::AddOptimal(f, whole, false, false);
        // A thousandth of the diagonal of the box round all reference faces, in millimetres: a 300
        // by 400 flat part has diagonal 500 and chord 0.5. SquareExtent is the squared diagonal,
        // hence the root. The floor keeps the tolerance above zero for an empty or point-sized
        // result.
        const double chord = std::max(whole.IsVoid() ? 0.0 : std::sqrt(whole.SquareExtent()) * 1e-3, 1e-6);

        // Face k of ours is face k of the reference: both list the items' faces
        // in file order. A known fault is only looked for when the counts agree.
        const bool paired = our_faces == ref.faces.size();
        std::vector<std::string> notes;
        double ref_area = 0.0, our_area = 0.0;
        Bnd_Box ref_box;
        morvalden::Box3 our_box;
        // `k` numbers our faces across all items, while `f` below starts again at 0 for each item.
        std::size_t open_solids = 0, k = 0;
        for (const auto& item : items) {
            // Our mesh is in file units, so the millimetre chord is divided by `mm`: 0.5 mm
            // becomes 0.0005 in a file in metres. Both sides are then meshed to the same real
            // tolerance.
            const auto tess = morvalden::tessellate_brep_plain_forward(item.brep.brep, chord / mm, 0.0);
            if (item.solid && ref.all_shells_closed && morvalden::test::check_solid(tess.mesh).boundary_edges != 0) ++open_solids;
            // Triangles of one face lie together in the mesh, in face order. With counts 12, 8 and
            // 20 the faces start at triangles 0, 12 and 20, so `first` must advance for every
            // face, including those left out.
            std::size_t first = 0;
            for (std::size_t f = 0; f < item.brep.brep.faces.size(); ++f, ++k) {
                const std::size_t count = f < tess.face_triangle_counts.size() ? tess.face_triangle_counts[f] : 0;
                const auto [area, box] = triangles_area_and_box(tess.mesh, first, count, mm);
                first += count;
                // Looked up only when the counts agree, which is also what keeps ref.faces[k]
                // below within range.
                const ReferenceFault* fault = paired ? reference_fault(path, item.face_ids[f]) : nullptr;
                if (!fault) {
                    our_area += area;
                    if (!box.empty()) our_box.add(box.min), our_box.add(box.max);
                    continue;
                }
                const FaceMeasure theirs = reference_face(ref.faces[k], chord);
                // Only the boxes decide whether the fault is still there; the areas are not
                // compared.
                const bool still_wrong = box_gap(box, theirs.box) > chord;
                notes.push_back("face #" + std::to_string(fault->face_id) + " left out: " + fault->why +
                                (still_wrong ? "" : "; but the reference now agrees: remove the entry"));
                // A stale entry counts as a failure by itself, even if the rest of the file
                // passes.
                if (!still_wrong) ++failures;
            }
        }
        for (std::size_t f = 0; f < ref.faces.size(); ++f) {
            bool left_out = false;
            if (paired) {
                // Finds which of our faces pairs with reference face `f` by taking off whole
                // items. With items of 6 and 4 faces, f = 7 leaves n = 1, the second face of the
                // second item. The same faces thus drop out of both sums.
                std::size_t n = f;
                for (const auto& item : items) {
                    if (n < item.face_ids.size()) {
                        left_out = reference_fault(path, item.face_ids[n]) != nullptr;
                        break;
                    }
                    n -= item.face_ids.size();
                }
            }
            if (left_out) continue;
            const FaceMeasure m = reference_face(ref.faces[f], chord);
            ref_area += m.area;
            ref_box.Add(m.box);
        }
        const double gap = box_gap(our_box, ref_box);
        const double area_dev = ref_area > 0.0 ? std::abs(our_area - ref_area) / ref_area : 0.0;
        // A file passes with equal face counts, boxes within one chord, areas within 1 % and no
        // open solid. The area deviation is 0 when the reference has no area, so the other tests
        // decide then.
        const bool ok = our_faces == ref.faces.size() && gap <= chord && area_dev <= 0.01 && open_solids == 0;
        failures += ok ? 0 : 1;
        // In the last column "-" means the reference itself has an open shell, so closedness was
        // not asked of ours.
        std::printf("%-34s %6zu/%-6zu %9.3g %11.3g %8.3f%% %s%s\n", path.filename().c_str(), our_faces, ref.faces.size(),
                    gap, chord, area_dev * 100.0, open_solids ? "open solids" : (ref.all_shells_closed ? "yes" : "-"),
                    ok ? "" : "  FAILED");
        for (const std::string& note : notes) std::printf("    %s\n", note.c_str());
    }
    // Reduced to 0 or 1 because an exit status may keep only its low eight bits, where a count of
    // 256 would read as success.
    return failures ? 1 : 0;
}

// Edges used by one triangle only, after merging positions on a fine grid,
// counted per face of one item's mesh, with the first one's ends.
void boundary_edges_by_face(const morvalden::MeshWithFaceCounts& tess, double mm)
{
    const auto& m = tess.mesh;
    // A billionth of the mesh's diagonal: enough to join corners that differ by rounding where
    // faces meet. The lower limit avoids dividing by zero when all positions coincide.
    const double cell = std::max(morvalden::box_of(m.positions).diagonal_or_zero() * 1e-9, 1e-300);
    std::map<std::array<long long, 3>, std::uint32_t> ids;
    std::vector<std::uint32_t> id(m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        const Vec3 p = m.positions[i];
        const std::array<long long, 3> key{std::llround(p.x / cell), std::llround(p.y / cell), std::llround(p.z / cell)};
        // emplace leaves an existing key alone and returns its entry, so all positions in one grid
        // cell get the id of the first. New ids count up from 0.
        id[i] = ids.emplace(key, static_cast<std::uint32_t>(ids.size())).first->second;
    }
    // Per edge: the face and the index of the corner it starts at.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::pair<std::size_t, std::size_t>>> uses;
    std::size_t face = 0, first = 0;
    for (std::size_t t = 0; 3 * t + 2 < m.indices.size(); ++t) {
        // A loop rather than a single step, so that faces without triangles are passed over. With
        // counts 2, 0 and 3, triangle 2 moves from face 0 past face 1 to face 2.
        while (face < tess.face_triangle_counts.size() && t >= first + tess.face_triangle_counts[face]) {
            first += tess.face_triangle_counts[face++];
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = id[m.indices[3 * t + k]], b = id[m.indices[3 * t + (k + 1) % 3]];
            // The smaller id goes first, so two neighbours that run along an edge in opposite
            // directions meet in one entry.
            uses[{std::min(a, b), std::max(a, b)}].push_back({face, 3 * t + k});
        }
    }
    std::map<std::size_t, std::size_t> per_face;
    for (const auto& [edge, list] : uses) {
        if (list.size() != 1) continue;
        const auto [f, corner] = list[0];
        // The entry starts at 0, so the ends are printed for a face's first open edge only, while
        // every one is counted.
        if (per_face[f]++ == 0) {
            // Finds the edge's other end within the same triangle, wrapping after the third
            // corner: corner 14 belongs to the triangle starting at 12, and its edge ends at
            // corner 12.
            const std::size_t t = corner - corner % 3;
            const Vec3 a = m.positions[m.indices[corner]] * mm, b = m.positions[m.indices[t + (corner - t + 1) % 3]] * mm;
            std::printf("  face %zu open edge (%.4f %.4f %.4f)-(%.4f %.4f %.4f)\n", f, a.x, a.y, a.z, b.x, b.y, b.z);
        }
    }
    // These face numbers start at 0 within the item, unlike the first column of the table in
    // faces_report(), which runs on across items.
    for (const auto& [f, n] : per_face) std::printf("  face %zu: %zu open edges\n", f, n);
}

// Face by face, for finding which face makes a file disagree: both sides'
// faces in file order (one solid's shell lists them in the same order).
int faces_report(const fs::path& path)
{
    auto loaded = morvalden::test::load_bound_step_file(path.string());
    if (std::holds_alternative<std::string>(loaded)) return 1;
    const auto& model = std::get<morvalden::StepModel>(loaded);
    const Reference ref = reference_read(path);
    if (!ref.ok) return 1;
    const double mm = morvalden::resolve_length_unit(model).metres_per_unit / 0.001;
    const std::vector<OurItem> items = our_items(model);
    Bnd_Box whole;
    for (const TopoDS_Face& f : ref.faces) BRepBndLib::AddOptimal(f, whole, false, false);
    const double chord = std::max(std::sqrt(whole.SquareExtent()) * 1e-3, 1e-6);
    GProp_GProps props;
    // Taken over the placed shape, so a part placed twice adds its volume twice. The item volumes
    // printed below count each item once.
    BRepGProp::VolumeProperties(ref.shape, props);
    std::printf("reference solid volume %.6g\n", props.Mass());
    std::size_t k = 0;
    for (const auto& item : items) {
        const auto tess = morvalden::tessellate_brep_plain_forward(item.brep.brep, chord / mm, 0.0);
        if (item.solid) {
            // Volume scales with the cube of the unit, 16387.064 for inches.
            std::printf("item solid volume %.6g\n", morvalden::test::check_solid(tess.mesh).volume * mm * mm * mm);
            boundary_edges_by_face(tess, mm);
        }
        std::printf("%4s %-7s %12s %12s  %-40s %s\n", "face", "#id", "area ours", "area ref", "box ours", "box ref");
        std::size_t first = 0;
        for (std::size_t f = 0; f < tess.face_triangle_counts.size(); ++f, ++k) {
            const auto [area, box] = triangles_area_and_box(tess.mesh, first, tess.face_triangle_counts[f], mm);
            first += tess.face_triangle_counts[f];
            // Pairing is by position and the counts may differ here. Past the end of the
            // reference's list, its area and box are shown as zeros.
            const FaceMeasure theirs = k < ref.faces.size() ? reference_face(ref.faces[k], chord) : FaceMeasure{};
            double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
            // Get raises an exception on a void box, so the zeros set above are kept in that case.
            if (!theirs.box.IsVoid()) theirs.box.Get(x0, y0, z0, x1, y1, z1);
            std::printf("%4zu #%-6llu %12.4f %12.4f  (%.2f %.2f %.2f)-(%.2f %.2f %.2f)  (%.2f %.2f %.2f)-(%.2f %.2f %.2f)\n",
                        k, static_cast<unsigned long long>(item.face_ids[f]), area, theirs.area, box.min.x, box.min.y,
                        box.min.z, box.max.x, box.max.y, box.max.z, x0, y0, z0, x1, y1, z1);
        }
    }
    return 0;
}

// ---- times ----

struct Times {
    double parse = 0.0;    // ours: parse and bind; reference: ReadFile
    double convert = 0.0;  // ours: items into B-reps; reference: TransferRoots
    std::size_t faces = 0;
};

// Takes the least parse time and the least convert time separately, so the two may come from
// different runs. A file that does not load gives all zeros.
Times our_times(const fs::path& path, int repeats)
{
    Times best{1e30, 1e30, 0};
    std::ifstream in(path, std::ios::binary);
    // Read once before any clock starts, so the parse time covers work on text already in memory.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        auto loaded = morvalden::test::load_bound_step(text);
        const double parse = seconds_since(t0);
        if (std::holds_alternative<std::string>(loaded)) return {};
        const auto& model = std::get<morvalden::StepModel>(loaded);
        const auto t1 = Clock::now();
        std::size_t faces = 0;
        // No item is filtered out as in our_items(): mapped items and the faces of shape aspects
        // are converted and timed as well.
        for (const auto& entry : morvalden::test::step_representation_items(model)) {
            std::vector<morvalden::PlacedFace> placed;
            morvalden::collect_representation_faces(model, entry.item_id, morvalden::Transform{}, 0, placed);
            if (placed.empty()) continue;
            faces += morvalden::read_step_faces_into_brep(model, placed).brep.faces.size();
        }
        const double convert = seconds_since(t1);
        best = {std::min(best.parse, parse), std::min(best.convert, convert), faces};
    }
    return best;
}

Times reference_times(const fs::path& path, int repeats)
{
    Times best{1e30, 1e30, 0};
    for (int r = 0; r < repeats; ++r) {
        // A new reader for each run, made before the clock starts, so no run finds a model already
        // loaded by the one before.
        STEPControl_Reader reader;
        const auto t0 = Clock::now();
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
        const double parse = seconds_since(t0);
        const auto t1 = Clock::now();
        reader.TransferRoots();
        const double convert = seconds_since(t1);
        std::size_t faces = 0;
        // Counted after the clock has stopped. Faces shared between placements count once per
        // occurrence, unlike in reference_read().
        for (TopExp_Explorer ex(reader.OneShape(), TopAbs_FACE); ex.More(); ex.Next()) ++faces;
        best = {std::min(best.parse, parse), std::min(best.convert, convert), faces};
    }
    return best;
}

int times(const std::vector<fs::path>& files, double synthetic_mb)
{
    std::printf("%-34s %10s %10s %11s %11s %8s\n", "file", "ours parse", "ref read", "ours items", "ref transfer",
                "ratio");
    const auto row = [](const std::string& name, const Times& a, const Times& b) {
        // The ratio is the reference's transfer time over our item time, so above 1 means ours is
        // faster: 30 ms against 2 ms prints 15.0x. The floor of 1e-9 s avoids dividing by zero.
        std::printf("%-34s %9.2fms %9.2fms %10.2fms %11.2fms %7.1fx\n", name.c_str(), a.parse * 1e3, b.parse * 1e3,
                    a.convert * 1e3, b.convert * 1e3, b.convert / std::max(a.convert, 1e-9));
    };
    // Only conversion times are summed, which is why the total row leaves both parse columns
    // blank.
    double ours_total = 0.0, ref_total = 0.0;
    for (const fs::path& path : files) {
        const Times a = our_times(path, 5);
        const Times b = reference_times(path, 3);
        ours_total += a.convert;
        ref_total += b.convert;
        row(path.lexically_relative(shared_folder() / "corpus" / "step").string(), a, b);
    }
    std::printf("%-34s %10s %10s %10.2fms %11.2fms %7.1fx\n", "corpus total", "", "", ours_total * 1e3, ref_total * 1e3,
                ref_total / std::max(ours_total, 1e-9));
    const fs::path synthetic = morvalden::bench::synthetic_step_file("step_synthetic_", synthetic_mb, files);
    // An empty path ends the run with status 1, after the corpus rows have been printed.
    if (synthetic.empty()) return 1;
    row(synthetic.filename().string(), our_times(synthetic, 1), reference_times(synthetic, 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool checking = false;
    double synthetic_mb = 20.0;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--faces" && i + 1 < argc) {
            // Runs the report at once, and any arguments after the file name are not looked at.
            return faces_report(argv[i + 1]);
        } else if (arg == "--check") {
            checking = true;
        } else if (checking) {
            // Arguments count as files only after --check; before it, one is read as the synthetic
            // size.
            files.emplace_back(arg);
        } else {
            // atof gives 0 for text that is not a number, which is raised to 1 like any smaller
            // size.
            synthetic_mb = std::max(1.0, std::atof(arg.c_str()));
        }
    }
    if (files.empty()) files = step_corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "no STEP files under %s\n", (shared_folder() / "corpus" / "step").c_str());
        // Without a corpus the check has nothing to compare and succeeds, while a timing run
        // reports failure.
        return checking ? 0 : 1;
    }
    return checking ? check(files) : times(files, synthetic_mb);
}
