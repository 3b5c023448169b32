// Every STEP file of the shared corpus: every item reads into B-reps whose
// wire, drawn with the parameters flattening found, is the B-rep's own; and the
// reference modeller's own conversion of the same model to .brep (in
// corpus/brep-converted, read by our .brep reader) has as many faces, and its
// solids, tessellated alike, the same volume within 0.5%.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "faces_one_by_one.h"
#include "brep_model/trimmed_brep/edge_beziers.h"
#include "brep_tessellation/tessellation.h"
#include "core/mesh/mesh_analysis.h"
#include "core/work_pool.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_units.h"
#include "support/step_item_sweep.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

fs::path shared_dir()
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    return shared ? fs::path(shared) : fs::path();
}

std::vector<fs::path> step_files()
{
    std::vector<fs::path> out;
    const fs::path dir = shared_dir() / "corpus" / "step";
    if (shared_dir().empty() || !fs::is_directory(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool is_solid_item(const StepModel& model, std::uint64_t id)
{
    const auto ref = instance_by_id(model, id);
    if (!ref) return false;
    const std::string_view name = instance_entity_name(*ref);
    return name == "MANIFOLD_SOLID_BREP" || name == "BREP_WITH_VOIDS" || name == "FACETED_BREP";
}

// Representations of shape aspects. Those that single out a face for a
// property repeat a face of the product's solid; the reference skips them.
std::unordered_set<std::uint64_t> aspect_representations(const StepModel& model)
{
    std::unordered_set<std::uint64_t> out;
    InstanceIter links = instances_of_type(model, "SHAPE_DEFINITION_REPRESENTATION");
    while (auto link = links.next()) {
        const auto property = attribute_instance(*link, "definition");
        const auto definition = property ? attribute_instance(*property, "definition") : std::nullopt;
        const auto representation = attribute_instance(*link, "used_representation");
        if (definition && representation && instance_entity_name(*definition) == "SHAPE_ASPECT") {
            out.insert(instance_step_id(*representation));
        }
    }
    return out;
}

double tessellated_volume(const TrimmedBrep& brep, double size)
{
    const double chord = std::max(size / 1000.0, 1e-9);
    return std::abs(mesh_volume(tessellate_brep_plain_forward(brep, chord, 0.0).mesh));
}

struct Totals {
    std::size_t faces = 0;
    double solid_volume = 0.0;
};

Totals step_totals(const fs::path& path)
{
    Totals t;
    auto loaded = test::load_bound_step_file(path.string());
    if (auto* error = std::get_if<std::string>(&loaded)) {
        ADD_FAILURE() << *error;
        return t;
    }
    const StepModel& model = std::get<StepModel>(loaded);
    // The reference converts lengths to millimetres.
    const double mm = resolve_length_unit(model).metres_per_unit / 0.001;
    const auto aspects = aspect_representations(model);
    WorkPool pool(4);
    for (const auto& entry : test::step_representation_items(model)) {
        const auto item = instance_by_id(model, entry.item_id);
        if (item && aspects.count(entry.representation_id) && instance_entity_name(*item) == "ADVANCED_FACE") continue;
        // Mapped items repeat faces that their own representation already gave.
        if (!item || instance_entity_name(*item) == "MAPPED_ITEM") continue;
        std::vector<PlacedFace> faces;
        collect_representation_faces(model, entry.item_id, Transform{}, 0, faces);
        if (faces.empty()) continue;
        const StepBrep r = read_step_faces_into_brep(model, faces);
        // Edges read ahead on a pool give the same record.
        const StepBrep pooled = read_step_faces_into_brep(model, faces, &pool);
        EXPECT_TRUE(pooled.brep == r.brep && pooled.model_size == r.model_size) << "item #" << entry.item_id;
        // Edges shared by faces give the record of the faces read one by one.
        EXPECT_TRUE(r.brep == test::faces_read_one_by_one(model, faces)) << "item #" << entry.item_id;
        t.faces += r.brep.faces.size();
        for (const BrepFace& f : r.brep.faces) EXPECT_TRUE(f.surface.has_value()) << "item #" << entry.item_id;
        const double chord = std::max(r.model_size / 1000.0, 1e-9);
        TrimmedBrep searched_again = r.brep;
        searched_again.curve_point_parameters.clear();
        EXPECT_EQ(brep_edge_beziers(r.brep, chord), brep_edge_beziers(searched_again, chord)) << "item #" << entry.item_id;
        if (is_solid_item(model, entry.item_id)) t.solid_volume += tessellated_volume(r.brep, r.model_size) * mm * mm * mm;
    }
    return t;
}

Totals reference_totals(const fs::path& path)
{
    Totals t;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto read = read_occ_brep_model(bytes);
    if (auto* failure = std::get_if<OccReadFailure>(&read)) {
        ADD_FAILURE() << failure->message;
        return t;
    }
    const OccBrepFile& file = *std::get<OccBrepModel>(read).file;
    for (std::uint64_t s = 0; s < file.shapes.size(); ++s) {
        if (file.shapes[s].kind == OccShapeKind::Face) ++t.faces;
        if (file.shapes[s].kind != OccShapeKind::Solid) continue;
        const TrimmedBrep brep = convert_occ_shape_to_brep(file, s);
        t.solid_volume += tessellated_volume(brep, occ_brep_boundary_size(brep));
    }
    return t;
}

TEST(StepGeometryCorpus, EveryItemReadsAndMatchesTheReferenceConversion)
{
    const auto files = step_files();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const Totals step = step_totals(path);
        const fs::path reference = shared_dir() / "corpus" / "brep-converted" / (path.stem().string() + ".brep");
        if (!fs::exists(reference)) continue;
        const Totals ref = reference_totals(reference);
        EXPECT_EQ(step.faces, ref.faces);
        EXPECT_NEAR(step.solid_volume, ref.solid_volume, 0.005 * ref.solid_volume);
        std::printf("%-40s faces %zu / %zu, solid volume %.6g / %.6g\n", path.filename().c_str(), step.faces, ref.faces,
                    step.solid_volume, ref.solid_volume);
    }
}

}  // namespace
}  // namespace morvalden
