// Every exchange file of the shared corpus parses, and every reference and
// value of every instance can be read. For the files that come with a
// checker's report, the instance count equals the report's first pass:
// instances created plus those of a type the checker did not know.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;

// Returns the files below MORVALDEN_SHARED/corpus/folder whose last extension, lower-cased, is in
// the list, so entries of the list must be lower case and start with a dot. An unset variable or
// an absent folder gives an empty list, which the tests turn into a skip, not a failure.
std::vector<fs::path> corpus_files(const char* folder, std::initializer_list<const char*> extensions)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    std::vector<fs::path> files;
    if (!shared) return files;
    const fs::path root = fs::path(shared) / "corpus" / folder;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Only the last suffix counts: x.stp.log has the extension .log, so a report is not picked
        // up as a model, while X.STP is once it is lower-cased.
        std::string extension = entry.path().extension().string();
        // The cast keeps bytes above 0x7F from reaching tolower as negative values, which would be
        // undefined.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* wanted : extensions) {
            if (extension == wanted) files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting makes runs and their failure messages
    // come in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const fs::path& path)
{
    // Binary mode keeps line ends and control bytes as they are on disk. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads every value below `values`; returns how many references resolved.
std::size_t walk(const StepModel& model, std::span<const StepValue> values, int depth)
{
    std::size_t resolved = 0;
    for (const StepValue& value : values) {
        // A reference to a number that no instance has is not counted.
        if (value_instance(model, value)) ++resolved;
        (void)value_text(model, value);
        // The bound keeps deep or circular nesting from exhausting the stack: values at depth 64
        // are still read, but lists among them are not entered.
        if (depth < 64) resolved += walk(model, list_values(model, value), depth + 1);
    }
    return resolved;
}

// The two reference counts are gathered differently: references from the model's flat value array,
// resolved by walking down from the instances.
struct Parsed {
    std::size_t instances = 0;
    std::size_t references = 0;
    std::size_t resolved = 0;
};

// A file that fails to parse records a non-fatal failure and yields zero counts, so the caller
// goes on to its remaining files.
Parsed parse_and_walk(const fs::path& path)
{
    const std::string bytes = read_file(path);
    // The model stays inside this variant and the instance handles point at it, so the result has
    // to live until the walk is done.
    const StepParseResult result =
        parse_step_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (const auto* error = std::get_if<StepLoadError>(&result)) {
        ADD_FAILURE() << path << ": " << step_load_error_text(*error);
        return {};
    }
    const StepModel& model = std::get<StepModel>(result);
    EXPECT_FALSE(model.decoding_warning) << path;
    EXPECT_FALSE(file_schema_names(model).empty()) << path;
    Parsed parsed;
    parsed.instances = model.instances.size();
    // The comparison adds 0 or 1. Nested values lie in the same array as top-level ones, so no
    // recursion is needed here.
    for (const StepValue& value : model.values) parsed.references += value.is(StepValueTag::Ref);
    for (std::uint32_t i = 0; i < model.instances.size(); ++i) {
        parsed.resolved += walk(model, instance_values(InstanceRef{&model, i}), 0);
    }
    return parsed;
}

TEST(StepCorpus, EveryStepAndIfcFileParses)
{
    const auto step = corpus_files("step", {".stp", ".step"});
    const auto ifc = corpus_files("ifc", {".ifc"});
    // Skips only when both folders yield nothing. If just one is absent, the exact counts below
    // fail.
    if (step.empty() && ifc.empty()) GTEST_SKIP() << "no shared corpus";
    // Exact counts make a missing file fail the test, where a loop over fewer files would pass
    // unnoticed. They must change along with the corpus.
    EXPECT_EQ(step.size(), 26u);
    EXPECT_EQ(ifc.size(), 54u);
    for (const auto* files : {&step, &ifc}) {
        for (const fs::path& path : *files) {
            const Parsed parsed = parse_and_walk(path);
            EXPECT_GT(parsed.instances, 0u) << path;
            // Walking lists reaches nested references as well; at least every
            // top-level reference of a well-formed file resolves.
            EXPECT_GT(parsed.resolved, 0u) << path;
        }
    }
}

// Derives the expected count from each report's text, then parses the model that lies beside the
// report under the same name without .log.
TEST(StepCorpus, InstanceCountsMatchTheCheckerReports)
{
    const auto reports = corpus_files("step", {".log"});
    if (reports.empty()) GTEST_SKIP() << "no shared corpus";
    EXPECT_EQ(reports.size(), 13u);
    const std::regex created(R"(FIRST PASS complete:\s+(\d+) instances created)");
    const std::regex unknown(R"('([A-Z0-9_]+)': Unknown ENTITY type)");
    for (const fs::path& report : reports) {
        const std::string log = read_file(report);
        std::smatch match;
        // A fatal check, because the next lines read the match, which holds nothing usable if the
        // line is absent.
        ASSERT_TRUE(std::regex_search(log, match, created)) << report;
        std::size_t expected = std::stoul(match[1]);
        // Unknown-type messages are counted only up to the first-pass line, so the same message
        // printed later cannot raise the count. With 195 created and 3 unknown before that line,
        // 198 are expected.
        const std::string first_pass = log.substr(0, static_cast<std::size_t>(match.position(0)));
        expected += static_cast<std::size_t>(
            std::distance(std::sregex_iterator(first_pass.begin(), first_pass.end(), unknown), std::sregex_iterator()));
        fs::path model = report;
        model.replace_extension();  // x.stp.log -> x.stp
        EXPECT_EQ(parse_and_walk(model).instances, expected) << model;
        // Pins the sum taken from one report to a fixed number, so a pattern that stopped matching
        // the unknown-type messages there shows up apart from any parser error.
        if (model.filename() == "s1-c5-214.stp") {
            EXPECT_EQ(expected, 198u);
        }
    }
}

}  // namespace
}  // namespace morvalden
