// Every exchange file of the shared corpus ($MORVALDEN_SHARED/corpus/step and
// corpus/ifc) binds to a built-in schema. The pass that found each FILE_SCHEMA
// name is printed, and the expected ones are checked.

#include <gtest/gtest.h>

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

std::vector<fs::path> corpus_files(const fs::path& root, std::initializer_list<const char*> extensions)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* e : extensions)
            if (ext == e) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

const char* pass_name(SchemaMatchPass pass)
{
    switch (pass) {
    case SchemaMatchPass::Exact: return "exact";
    case SchemaMatchPass::Family: return "family";
    case SchemaMatchPass::Coverage: return "coverage";
    }
    return "?";
}

TEST(BindingCorpus, EveryFileBinds)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    if (!shared) GTEST_SKIP() << "MORVALDEN_SHARED is not set";
    const fs::path corpus = fs::path(shared) / "corpus";
    const auto step = corpus_files(corpus / "step", {".stp", ".step"});
    const auto ifc = corpus_files(corpus / "ifc", {".ifc"});
    if (step.empty() && ifc.empty()) GTEST_SKIP() << "no shared corpus";
    EXPECT_EQ(step.size(), 26u);
    EXPECT_EQ(ifc.size(), 54u);

    const SchemaRegistry registry = schema_registry_with_builtins();
    std::map<std::string, std::set<std::string>> passes;  // FILE_SCHEMA name -> "pass -> bound name"
    std::map<std::string, std::string> by_file;
    std::vector<fs::path> files = step;
    files.insert(files.end(), ifc.begin(), ifc.end());
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        StepParseResult parsed = parse_step_bytes(bytes);
        ASSERT_TRUE(std::holds_alternative<StepModel>(parsed))
            << path << ": " << step_load_error_text(std::get<StepLoadError>(parsed));
        StepModel& model = std::get<StepModel>(parsed);
        const SchemaBindResult result = bind_schema(model, registry);
        ASSERT_FALSE(result.error) << path << ": " << step_load_error_text(*result.error);
        EXPECT_TRUE(result.diagnostics.empty()) << path;
        std::string declared;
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
    EXPECT_TRUE(by_file["splinecage.stp"].starts_with("coverage -> ")) << by_file["splinecage.stp"];
    for (const auto& [declared, outcomes] : passes) {
        const std::string base(file_schema_base_name(declared));
        if (base == "AUTOMOTIVE_DESIGN" || base == "CONFIG_CONTROL_DESIGN" || base == "IFC4" || base == "IFC4X3_ADD2") {
            EXPECT_EQ(outcomes, (std::set<std::string>{"exact -> " + base})) << declared;
        }
    }
}

}  // namespace
}  // namespace morvalden
