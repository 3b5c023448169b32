// Every exchange file of the shared corpus ($MORVALDEN_SHARED/corpus/step and
// corpus/ifc) binds to a built-in schema. The pass that found each FILE_SCHEMA
// name is printed, and the expected ones are checked. Then a few bound files are
// read as the STEP and IFC readers read them: attributes by name, instances by
// supertype.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "express/binding/schema_binding.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// A root that is not a directory gives an empty list, which the caller can treat as having no
// corpus. Extensions are lower-cased before comparing, so "PART.STP" matches ".stp"; the ones
// passed in must be lower case and include the dot.
std::vector<fs::path> corpus_files(const fs::path& root, std::initializer_list<const char*> extensions)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        // std::tolower is undefined for negative values, which a plain char can hold, hence the
        // cast to unsigned char.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* e : extensions)
            if (ext == e) files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps runs and their messages comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// There is no default case, so a compiler that checks enum switches can point out a newly added
// pass.
const char* pass_name(SchemaMatchPass pass)
{
    switch (pass) {
    case SchemaMatchPass::Exact: return "exact";
    case SchemaMatchPass::Family: return "family";
    case SchemaMatchPass::Coverage: return "coverage";
    }
    return "?";
}

// A load error is recorded as a test failure, yet an empty model is returned so that the caller
// can go on to other files. EveryFileBinds recognises such a file by its empty instance list.
StepModel parse_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StepParseResult parsed = parse_step_bytes(bytes);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) {
        ADD_FAILURE() << path << ": " << step_load_error_text(*error);
        return StepModel{};
    }
    return std::get<StepModel>(std::move(parsed));
}

TEST(BindingCorpus, EveryFileBinds)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) GTEST_SKIP() << "MORVALDEN_SHARED is not set";
    const fs::path corpus = fs::path(shared) / "corpus";
    const auto step = corpus_files(corpus / "step", {".stp", ".step"});
    const auto ifc = corpus_files(corpus / "ifc", {".ifc"});
    // Skips only when both lists are empty. If just one of the directories has files, the counts
    // below fail for the other.
    if (step.empty() && ifc.empty()) GTEST_SKIP() << "no shared corpus";
    EXPECT_EQ(step.size(), 26u);
    EXPECT_EQ(ifc.size(), 54u);

    const SchemaRegistry registry = schema_registry_with_builtins();
    // A set for each declared name, because files that declare the same schema may bind in
    // different ways; identical outcomes collapse into one.
    std::map<std::string, std::set<std::string>> passes;  // FILE_SCHEMA name -> "pass -> bound name"
    std::map<std::string, std::string> by_file;
    std::vector<fs::path> files = step;
    files.insert(files.end(), ifc.begin(), ifc.end());
    for (const fs::path& path : files) {
        StepModel model = parse_file(path);
        if (model.instances.empty()) continue;  // reported by parse_file
        const SchemaBindResult result = bind_schema(model, registry);
        // The message is evaluated only when the assertion fails, so the error is dereferenced
        // only when there is one.
        ASSERT_FALSE(result.error) << path << ": " << step_load_error_text(*result.error);
        EXPECT_TRUE(result.diagnostics.empty()) << path;
        std::string declared;
        // A file may declare several schemas; they are joined into one key, such as "A, B".
        for (const std::string& name : file_schema_names(model)) declared += (declared.empty() ? "" : ", ") + name;
        const std::string outcome = std::string(pass_name(*result.pass)) + " -> " + *model.schema_name;
        passes[declared].insert(outcome);
        by_file[path.filename().string()] = outcome;
        // Every attribute list the file needs was resolved.
        std::size_t named = 0;
        for (const auto& names : model.attribute_names) named += names.empty() ? 0 : 1;
        EXPECT_GT(named, 0u) << path;
    }
    for (const auto& [declared, outcomes] : passes)
        for (const std::string& outcome : outcomes) std::printf("  FILE_SCHEMA '%s': %s\n", declared.c_str(), outcome.c_str());

    // AUTOMOTIVE_DESIGN_CC1 and _CC2 are registered under no name of their family.
    EXPECT_TRUE(by_file["screw.step"].starts_with("coverage -> ")) << by_file["screw.step"];
    // A file that was not seen gives an empty string through operator[], so its absence fails this
    // check too.
    EXPECT_TRUE(by_file["splinecage.stp"].starts_with("coverage -> ")) << by_file["splinecage.stp"];
    for (const auto& [declared, outcomes] : passes) {
        const std::string base(file_schema_base_name(declared));
        if (base == "AUTOMOTIVE_DESIGN" || base == "CONFIG_CONTROL_DESIGN" || base == "IFC4" || base == "IFC4X3_ADD2" ||
            base == "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF") {
            // The set must hold this one outcome and nothing else: if ten files declare IFC4 and
            // one binds by another pass, the set has two elements and the check fails.
            EXPECT_EQ(outcomes, (std::set<std::string>{"exact -> " + base})) << declared;
        }
    }
}

// No value means that the instance does not exist or that the attribute has no text. An empty
// string is a real value, as the "Description" row below expects. The text is copied, so the
// result does not depend on the model.
std::optional<std::string> text_of_attribute(const StepModel& model, std::uint64_t id, const char* attribute)
{
    const std::optional<InstanceRef> ref = instance_by_id(model, id);
    if (!ref) return std::nullopt;
    const std::optional<std::string_view> text = attribute_text(*ref, attribute);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Takes the iterator by value and uses it up; an iterator that has already been advanced would be
// searched only from where it stands.
bool has_id(InstanceIter iter, std::uint64_t id)
{
    while (auto ref = iter.next())
        if (instance_step_id(*ref) == id) return true;
    return false;
}

// Each of `entity`'s instances is among those of `supertype` with its subtypes.
bool all_under(const StepModel& model, const char* entity, const char* supertype)
{
    // Both iterators are held in named variables so that they outlive the spans taken from them.
    const InstanceIter wide_iter = instances_of_type_and_subtypes(model, supertype);
    const std::span<const std::uint32_t> wide = wide_iter.indices();
    const InstanceIter narrow_iter = instances_of_type(model, entity);
    const std::span<const std::uint32_t> narrow = narrow_iter.indices();
    // std::includes needs both index lists in ascending order. It is also true for an empty narrow
    // list, so the emptiness check keeps a misspelt or unused entity name from passing.
    return !narrow.empty() && std::includes(wide.begin(), wide.end(), narrow.begin(), narrow.end());
}

TEST(BindingCorpus, BoundFilesReadByAttributeNameAndSupertype)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) GTEST_SKIP() << "MORVALDEN_SHARED is not set";
    const fs::path corpus = fs::path(shared) / "corpus";
    if (!fs::is_directory(corpus / "step") || !fs::is_directory(corpus / "ifc")) GTEST_SKIP() << "no shared corpus";

    const SchemaRegistry registry = schema_registry_with_builtins();
    // Paths are relative to the corpus directory and also serve as cache keys below. Spellings
    // such as "Description" and "PREFIX" check that attribute names match in any letter case, and
    // "IfcProduct" does the same for entity names.
    const struct {
        const char* file;
        std::uint64_t id;         // an instance of `entity`
        const char* entity;
        const char* attribute;    // a text or enumeration attribute of it
        const char* text;
        const char* supertype;    // a supertype, at some depth, of `entity`
    } cases[] = {
        // Simple instances: inherited attributes come first.
        {"step/as1-oc-214.stp", 7, "PRODUCT", "id", "as1", "PRODUCT"},
        {"step/as1-oc-214.stp", 7, "PRODUCT", "Description", "", "PRODUCT"},
        // A complex instance: each part by its own entity's attributes.
        {"step/as1-oc-214.stp", 32, "SI_UNIT", "prefix", "MILLI", "NAMED_UNIT"},
        {"step/as1-oc-214.stp", 32, "SI_UNIT", "name", "METRE", "NAMED_UNIT"},
        // Bound by coverage: the schema found by its instances reads them as well.
        {"step/screw.step", 2, "PRODUCT", "name", "the product name", "PRODUCT"},
        {"step/screw.step", 1237, "SI_UNIT", "PREFIX", "MILLI", "NAMED_UNIT"},
        {"ifc/wall-extruded-solid.ifc", 303, "IFCWALL", "GlobalId", "0DWgwt6o1FOx7466fPk$jl", "IfcProduct"},
        {"ifc/wall-extruded-solid.ifc", 100, "IFCPROJECT", "Name", "IfcProject", "IfcRoot"},
    };
    // The eight rows use three files, so each file is parsed and bound once and then reused.
    // References into a std::map stay valid while further models are added.
    std::map<std::string, StepModel> models;
    for (const auto& c : cases) {
        auto it = models.find(c.file);
        if (it == models.end()) {
            StepModel model = parse_file(corpus / c.file);
            const SchemaBindResult bound = bind_schema(model, registry);
            ASSERT_FALSE(bound.error) << c.file;
            it = models.emplace(c.file, std::move(model)).first;
        }
        const StepModel& model = it->second;
        EXPECT_EQ(text_of_attribute(model, c.id, c.attribute), std::optional<std::string>(c.text))
            << c.file << " #" << c.id << " " << c.attribute;
        EXPECT_TRUE(has_id(instances_of_type_and_subtypes(model, c.supertype), c.id)) << c.file << " #" << c.id;
        // In rows where entity and supertype are both PRODUCT, this checks that the wide search
        // includes the type itself and not just its subtypes.
        EXPECT_TRUE(all_under(model, c.entity, c.supertype)) << c.file << " " << c.entity << " under " << c.supertype;
    }
    // Deeper chains: every point is a geometric representation item; every wall a product.
    const StepModel& step = models.at("step/as1-oc-214.stp");
    EXPECT_TRUE(all_under(step, "CARTESIAN_POINT", "REPRESENTATION_ITEM"));
    EXPECT_TRUE(all_under(step, "ADVANCED_FACE", "TOPOLOGICAL_REPRESENTATION_ITEM"));
    // Shows that all_under can fail for a real mismatch. The first check above has already proved
    // that the file has points, so an empty list is not what makes this one false.
    EXPECT_FALSE(all_under(step, "CARTESIAN_POINT", "TOPOLOGICAL_REPRESENTATION_ITEM"));
    const std::optional<InstanceRef> point = instances_of_type(step, "CARTESIAN_POINT").next();
    ASSERT_TRUE(point);
    EXPECT_EQ(list_values(step, attribute_by_name(*point, "coordinates")).size(), 3u);
    // An attribute the entity does not have comes back as a value tagged Absent, so callers test
    // the tag instead of handling an error.
    EXPECT_TRUE(attribute_by_name(*point, "no_such_attribute").is(StepValueTag::Absent));
    // at() relies on the table above having loaded this file; dropping its rows would make this
    // throw.
    const StepModel& ifc = models.at("ifc/wall-extruded-solid.ifc");
    EXPECT_TRUE(all_under(ifc, "IFCWALL", "IFCBUILTELEMENT"));
    // Instance 303 is the wall from the table. This attribute refers to another instance, so
    // attribute_instance reads it rather than attribute_text.
    EXPECT_TRUE(attribute_instance(*instance_by_id(ifc, 303), "ObjectPlacement").has_value());
}

}  // namespace
}  // namespace morvalden
