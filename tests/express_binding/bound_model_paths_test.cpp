// Binding through the built-in registry, whose schemas open from maps worked
// out at build time and whose coverage pass probes those maps, against binding
// through the same schemas compiled from their declarations, which looks every
// name up in a schema it compiled: the bound model must be the same, for known,
// unknown and mixed-case schema names, short and mixed-case entity names, and
// for opens that share one registry from several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "express/builtin_schema_table.h"
#include "express/binding/schema_binding.h"
#include "express/registry/builtin_schemas.h"
#include "express/schema_blob.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

// What binding leaves in a model and its result, as plain values.
struct BoundModel {
    std::string error;
    int pass = -1;
    std::vector<std::string> diagnostics;
    std::string schema_name;
    std::string substitute;
    std::vector<std::string> entity_names;
    std::vector<std::vector<std::string>> attribute_names;
    std::vector<std::vector<std::string>> part_attribute_names;
    bool operator==(const BoundModel&) const = default;
};

std::vector<std::string> strings_of(std::span<const std::string_view> names)
{
    return {names.begin(), names.end()};
}

BoundModel bind_text(const std::string& text, const SchemaRegistry& registry)
{
    StepParseResult parsed = parse_step_text(text);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) {
        ADD_FAILURE() << step_load_error_text(*error);
        return {};
    }
    StepModel& model = std::get<StepModel>(parsed);
    const SchemaBindResult result = bind_schema(model, registry);
    BoundModel out;
    if (result.error) out.error = step_load_error_text(*result.error);
    if (result.pass) out.pass = static_cast<int>(*result.pass);
    out.diagnostics = result.diagnostics;
    out.schema_name = model.schema_name.value_or("-");
    out.substitute = model.schema_substitute.value_or("-");
    for (std::uint32_t id = 0; id < model.instances_by_name.size(); ++id) {
        out.entity_names.emplace_back(entity_name_of(model, id));
        out.attribute_names.push_back(id < model.attribute_names.size() ? strings_of(model.attribute_names[id])
                                                                        : std::vector<std::string>{});
        out.part_attribute_names.push_back(
            id < model.part_attribute_names.size() ? strings_of(model.part_attribute_names[id])
                                                   : std::vector<std::string>{});
    }
    return out;
}

// The built-in schemas compiled from their declarations, under the same names.
const SchemaRegistry& plain_registry()
{
    static const SchemaRegistry registry = [] {
        SchemaRegistry out;
        const std::span<const BuiltinSchemaRow> rows = builtin_schema_rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto decls = read_schema_blob(builtin_schema_blob(i));
            if (auto* message = std::get_if<std::string>(&decls)) {
                ADD_FAILURE() << rows[i].name << ": " << *message;
                continue;
            }
            registry_insert_compiled(out, rows[i].name, compile_schema(std::get<std::vector<SchemaDecl>>(std::move(decls))));
        }
        return out;
    }();
    return registry;
}

std::string step_text(const std::string& schema, const std::string& data)
{
    return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" + data +
           "\nENDSEC;\nEND-ISO-10303-21;\n";
}

// Entities of the part 21 geometry, in several spellings, a short name with
// as many parameters as its long entity has attributes, and instances of
// subtypes whose names come from their supertypes.
const std::string kGeometry =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=Axis2_Placement_3D('',#1,#2,$);\n"
    "#4=A1PLCM('',#1,#2);\n"
    "#5=VECTOR('',#2,1.);\n"
    "#6=LINE('',#1,#5);\n"
    "#7=VERTEX_POINT('',#1);\n"
    "#8=EDGE_CURVE('',#7,#7,#6,.T.);\n"
    "#9=ORIENTED_EDGE('',*,*,#8,.T.);\n"
    "#10=EDGE_LOOP('',(#9));\n"
    "#11=FACE_OUTER_BOUND('',#10,.T.);\n"
    "#12=PLANE('',#3);\n"
    "#13=ADVANCED_FACE('',(#11),#12,.T.);\n"
    "#14=CLOSED_SHELL('',(#13));\n"
    "#15=MANIFOLD_SOLID_BREP('',#14);\n"
    "#16=b_spline_curve_with_knots('',1,(#1,#1),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n";

struct Case {
    const char* name;
    std::string text;
};

std::vector<Case> cases()
{
    std::string many_points;
    for (int i = 100; i < 400; ++i) many_points += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
    return {
        {"known", step_text("AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }", kGeometry)},
        {"known, mixed case", step_text("automotive_Design", kGeometry)},
        {"other known", step_text("CONFIG_CONTROL_DESIGN", kGeometry)},
        // The short name and, in some schemas, other names are unknown: the
        // points keep them under 2 in 100 of the instances, so they are set aside.
        {"unknown", step_text("AUTOMOTIVE_DESIGN_CC2", kGeometry + many_points)},
        {"unknown, mixed case", step_text("Automotive_Design_cc1", kGeometry + many_points)},
        {"unknown, one more instance no schema knows",
         step_text("NOT_REGISTERED", kGeometry + many_points + "#999=NOT_AN_ENTITY_ANYWHERE();")},
        {"unknown, too many instances no schema knows",
         step_text("NOT_REGISTERED", kGeometry + "#999=NOT_AN_ENTITY_ANYWHERE();")},
    };
}

TEST(BoundModelPaths, TheMappedPathBindsAsThePlainPath)
{
    const SchemaRegistry mapped = schema_registry_with_builtins();
    for (const Case& c : cases()) {
        const BoundModel plain = bind_text(c.text, plain_registry());
        const BoundModel fast = bind_text(c.text, mapped);
        EXPECT_EQ(fast, plain) << c.name;
        // The cases reach what they are named for.
        if (std::string_view(c.name).starts_with("unknown, too many")) {
            EXPECT_FALSE(plain.error.empty()) << c.name;
        } else {
            EXPECT_TRUE(plain.error.empty()) << c.name << ": " << plain.error;
            EXPECT_NE(plain.attribute_names, std::vector<std::vector<std::string>>(plain.attribute_names.size()))
                << c.name;
            EXPECT_NE(std::find(plain.entity_names.begin(), plain.entity_names.end(), "AXIS1_PLACEMENT"),
                      plain.entity_names.end())
                << c.name;
            EXPECT_EQ(plain.pass, std::string_view(c.name).starts_with("unknown") ? 2 : 0) << c.name;
        }
    }
}

TEST(BoundModelPaths, OpensSharingARegistryOnSeveralThreadsBindAsThePlainPath)
{
    const std::vector<Case> all = cases();
    std::vector<BoundModel> expected;
    for (const Case& c : all) expected.push_back(bind_text(c.text, plain_registry()));
    // A fresh registry, so that the threads race to compile its schemas and
    // fill their attribute names.
    const SchemaRegistry shared = schema_registry_with_builtins();
    constexpr int kThreads = 8;
    std::vector<std::vector<BoundModel>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at a different case, so that first binds differ.
            got[t].resize(all.size());
            for (std::size_t k = 0; k < all.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t)) % all.size();
                got[t][i] = bind_text(all[i].text, shared);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(got[t][i], expected[i]) << all[i].name << " on thread " << t;
}

}  // namespace
}  // namespace morvalden
