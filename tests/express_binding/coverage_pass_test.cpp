// The coverage pass over the built-in schemas: the built-ins are probed
// through their maps and only the chosen one is decoded, whether or not some
// instance is unknown, while host entries are still consulted for their
// diagnostics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "express/binding/schema_binding.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

StepModel parse(const std::string& data)
{
    const std::string text = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('NOT_REGISTERED'));\nENDSEC;\nDATA;\n" + data +
                             "\nENDSEC;\nEND-ISO-10303-21;\n";
    StepParseResult parsed = parse_step_text(text);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) ADD_FAILURE() << step_load_error_text(*error);
    return std::get<StepModel>(std::move(parsed));
}

// The registry's display names in the order the coverage pass consults them.
std::vector<std::string> consulted_order(const SchemaRegistry& registry)
{
    std::vector<std::string> names;
    for (const auto& [key, slot] : registry.entries()) names.push_back(slot.display_name);
    std::sort(names.begin(), names.end());
    return names;
}

const SchemaSource& entry(const SchemaRegistry& registry, const std::string& name)
{
    return *registry.entries().at(schema_key(name)).entry;
}

// A host schema file that does not parse, named to come after every built-in.
class BrokenSchemaFile {
public:
    BrokenSchemaFile() : path_(::testing::TempDir() + "coverage_broken_schema.exp")
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return;
        std::fputs("SCHEMA zz_broken;\nENTITY e\nEND_SCHEMA;\n", f);
        std::fclose(f);
    }
    ~BrokenSchemaFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(CoveragePass, OnlyTheChosenBuiltinIsDecoded)
{
    // A thousand points; one unknown instance among them is few enough to be set aside.
    std::string points;
    for (int i = 1; i <= 1000; ++i) points += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
    const BrokenSchemaFile broken;
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"all known", points},
        {"one unknown", points + "#1001=NOT_AN_ENTITY_ANYWHERE();"},
    };
    for (const auto& c : cases) {
        SchemaRegistry registry = schema_registry_with_builtins();
        registry_insert(registry, "zz_broken", std::make_shared<SchemaSource>(FileSchemaSource{broken.path()}));
        StepModel model = parse(c.data);
        const SchemaBindResult result = bind_schema(model, registry);
        ASSERT_FALSE(result.error) << c.name;
        EXPECT_EQ(result.pass, SchemaMatchPass::Coverage) << c.name;

        // The first schema in byte order that knows the points is the one chosen
        // either way, as if every schema had been decoded.
        const SchemaRegistry reference = schema_registry_with_builtins();
        std::string first_knowing;
        for (const std::string& name : consulted_order(reference)) {
            const auto schema = registry_get_schema(reference, name);
            if (schema && schema_has_entity(*schema, 0, "CARTESIAN_POINT")) {
                first_knowing = name;
                break;
            }
        }
        ASSERT_FALSE(first_knowing.empty());
        ASSERT_TRUE(model.schema_name) << c.name;
        EXPECT_EQ(schema_key(*model.schema_name), schema_key(first_knowing)) << c.name;

        // The host's broken schema still says why it was unusable.
        ASSERT_EQ(result.diagnostics.size(), 1u) << c.name;
        EXPECT_TRUE(result.diagnostics[0].starts_with("schema zz_broken: ")) << result.diagnostics[0];

        for (const std::string& name : consulted_order(registry)) {
            if (name == "zz_broken") continue;
            const std::uint64_t expected = name == first_knowing ? 1 : 0;
            EXPECT_EQ(entry(registry, name).compile_runs(), expected) << c.name << ": " << name;
        }
    }
}

}  // namespace
}  // namespace morvalden
