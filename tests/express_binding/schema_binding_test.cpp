// Binding a parsed exchange file to a schema: the exact, family and coverage
// passes, the names they record, short entity names, attribute names, and what
// a schema that does not compile leaves behind.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "express/binding/schema_binding.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

// Wraps the two fragments in a complete exchange file, so that a case states just the header and
// data lines it cares about. Either fragment may be empty; an empty header gives a file with no
// FILE_SCHEMA, which the coverage cases use.
StepModel parse(const std::string& header, const std::string& data)
{
    const std::string text = "ISO-10303-21;\nHEADER;\n" + header + "\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\nEND-ISO-10303-21;\n";
    StepParseResult parsed = parse_step_text(text);
    // ADD_FAILURE records the parser's message but does not leave the function. After a failed
    // parse the std::get below throws std::bad_variant_access, so the test stops there and never
    // binds a model that was not parsed.
    if (auto* error = std::get_if<StepLoadError>(&parsed)) ADD_FAILURE() << step_load_error_text(*error);
    return std::get<StepModel>(std::move(parsed));
}

// `count` instances #first.. of `entity` with no parameters.
std::string instances(const char* entity, int first, int count)
{
    // Ids run from first to first + count - 1, so two calls can be joined without a clash: 970
    // points from #1 end at #970, and 30 more from #971 end at #1000.
    std::string out;
    for (int i = 0; i < count; ++i) out += "#" + std::to_string(first + i) + "=" + entity + "();\n";
    return out;
}

// Registers the texts in the order given. A text that is refused is reported as a test failure,
// and the remaining ones are still registered.
SchemaRegistry registry_of(std::initializer_list<const char*> texts, bool builtins = false)
{
    SchemaRegistry registry = builtins ? schema_registry_with_builtins() : SchemaRegistry{};
    for (const char* text : texts) {
        auto name = register_schema_text(registry, text);
        if (auto* error = std::get_if<SchemaRegistryError>(&name)) ADD_FAILURE() << display_text(*error);
    }
    return registry;
}

// Flattens what a bind returns and what it writes into the model, so that one comparison covers
// both and a wrong pass cannot hide behind a right name. The member order matters: the case table
// fills it by position.
struct Bound {
    std::optional<std::string> error;
    std::optional<SchemaMatchPass> pass;
    std::optional<std::string> name;
    std::optional<std::string> substitute;
    bool operator==(const Bound&) const = default;
};

// Lets GoogleTest print a mismatch in readable form. Absent strings show as "-" and an absent pass
// as -1.
std::ostream& operator<<(std::ostream& out, const Bound& b)
{
    return out << "{error " << b.error.value_or("-") << ", pass " << (b.pass ? static_cast<int>(*b.pass) : -1)
               << ", name " << b.name.value_or("-") << ", substitute " << b.substitute.value_or("-") << "}";
}

// Binds in place: the names are read from the model after bind_schema has run, since that call is
// what fills them in.
Bound bind(StepModel& model, const SchemaRegistry& registry)
{
    const SchemaBindResult result = bind_schema(model, registry);
    Bound b;
    if (result.error) b.error = step_load_error_text(*result.error);
    b.pass = result.pass;
    b.name = model.schema_name;
    b.substitute = model.schema_substitute;
    return b;
}

// PRODUCT has four attributes, with name second. The short name cases depend on both facts: four
// parameters make a match, and the second one is read back. CONTEXT and POINT have no attributes,
// so empty parameter lists suit them.
constexpr const char* kSmallAp =
    "SCHEMA small_ap; ENTITY product; id, name, description : STRING; frame_of_reference : SET OF context; END_ENTITY;\n"
    "ENTITY context; END_ENTITY; ENTITY point; END_ENTITY; END_SCHEMA;";

// Runs one table through the three passes and the failures. An exact match leaves the substitute
// empty, while family and coverage matches record the chosen schema both as the name and as the
// substitute.
TEST(SchemaBinding, Passes)
{
    const SchemaRegistry builtins = schema_registry_with_builtins();
    const SchemaRegistry family = registry_of({"SCHEMA X_RC1; END_SCHEMA;", "SCHEMA X_ADD1; END_SCHEMA;"});
    // Registered in reverse alphabetical order on purpose: both schemas cover the single POINT
    // equally well, so a_first can win by byte order but not by having been registered first.
    const SchemaRegistry two = registry_of({"SCHEMA b_second; ENTITY point; END_ENTITY; END_SCHEMA;",
                                            "SCHEMA a_first; ENTITY point; END_ENTITY; END_SCHEMA;"});
    const SchemaRegistry small = registry_of({kSmallAp});
    // With #1000=STRANGE() this makes 1000 instances of which one is unknown, and coverage accepts
    // it. The next case has 30 unknown in 1000 and is refused, so the accepted share lies between
    // 97 and 99.9 percent.
    const std::string points = instances("POINT", 1, 999);
    // The recorded name of an exact match keeps the file's own spelling, lower case included, but
    // loses the object identifier, outer spaces and full stops. In the last case the error text
    // quotes the declared names and escapes the quotation mark inside one.
    const struct {
        const char* what;
        const SchemaRegistry* registry;
        std::string header;
        std::string data;
        Bound bound;
    } cases[] = {
        {"exact", &builtins, "FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));", "#1=CARTESIAN_POINT('',(0.,0.,0.));",
         {std::nullopt, SchemaMatchPass::Exact, "CONFIG_CONTROL_DESIGN", std::nullopt}},
        {"exact, lower case", &builtins, "FILE_SCHEMA(('config_control_design'));", "",
         {std::nullopt, SchemaMatchPass::Exact, "config_control_design", std::nullopt}},
        {"exact, object identifier", &builtins, "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));", "",
         {std::nullopt, SchemaMatchPass::Exact, "AUTOMOTIVE_DESIGN", std::nullopt}},
        {"exact, second name", &builtins, "FILE_SCHEMA(('NOT_THERE', ' IFC2X3. '));", "",
         {std::nullopt, SchemaMatchPass::Exact, "IFC2X3", std::nullopt}},
        {"family", &builtins, "FILE_SCHEMA(('IFC4X3_TC1'));", "",
         {std::nullopt, SchemaMatchPass::Family, "IFC4X3_ADD2", "IFC4X3_ADD2"}},
        {"family, no release candidate", &family, "FILE_SCHEMA(('x'));", "",
         {std::nullopt, SchemaMatchPass::Family, "X_ADD1", "X_ADD1"}},
        {"coverage, one unknown in a thousand", &small, "", points + "#1000=STRANGE();",
         {std::nullopt, SchemaMatchPass::Coverage, "small_ap", "small_ap"}},
        {"coverage, thirty unknown", &small, "", instances("POINT", 1, 970) + instances("STRANGE", 971, 30),
         {"no registered schema matches FILE_SCHEMA []; register one with SchemaRegistry::register*", std::nullopt,
          std::nullopt, std::nullopt}},
        {"coverage, first in byte order", &two, "FILE_SCHEMA(('OTHER'));", "#1=POINT();",
         {std::nullopt, SchemaMatchPass::Coverage, "a_first", "a_first"}},
        {"no instances", &small, "FILE_SCHEMA(('OTHER','Two\"'));", "",
         {"no registered schema matches FILE_SCHEMA [\"OTHER\", \"Two\\\"\"]; register one with "
          "SchemaRegistry::register*",
          std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh model, because binding writes to it.
        StepModel model = parse(c.header, c.data);
        EXPECT_EQ(bind(model, *c.registry), c.bound) << c.what;
        // The schema pointer is null exactly when the bind reports an error.
        EXPECT_EQ(model.schema == nullptr, c.bound.error.has_value()) << c.what;
    }
}

TEST(SchemaBinding, NameRules)
{
    // The brace and what follows it are dropped before trimming, which is why a name made of a
    // braced part alone comes out empty.
    EXPECT_EQ(file_schema_base_name(" AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"), "AUTOMOTIVE_DESIGN");
    // The bytes C2 A0 are a no-break space in UTF-8, so trimming covers white space beyond ASCII
    // as well as full stops.
    EXPECT_EQ(file_schema_base_name("\xC2\xA0.IFC4.\t"), "IFC4");
    EXPECT_EQ(file_schema_base_name("{x}"), "");
    // Suffixes come off repeatedly, so IFC4_ADD2_TC1 loses two. A suffix needs its underscore and
    // at least one digit, in either letter case: X_rc12 becomes X, while X_RC and TC1 stay whole.
    const struct {
        const char* name;
        const char* family;
    } families[] = {{"IFC4X3_ADD2", "IFC4X3"}, {"IFC2X3_TC1", "IFC2X3"}, {"IFC4_ADD2_TC1", "IFC4"},
                    {"AP242_LF", "AP242_LF"}, {"X_rc12", "X"},          {"X_RC", "X_RC"},
                    {" IFC4 ", "IFC4"},       {"_TC1", ""},             {"TC1", "TC1"},
                    // White space at one end only, or after the last ASCII byte; none trimmed from invalid text.
                    {"IFC4_TC1 ", "IFC4"},    {"\tIFC4", "IFC4"},       {"IFC4\xC2\xA0", "IFC4"},
                    {"\xFF IFC4_TC1 ", "\xFF IFC4_TC1 "}};
    for (const auto& f : families) EXPECT_EQ(schema_family_name(f.name), f.family) << f.name;
    std::vector<std::string> names = {"IFC4X3", "IFC4X3_RC4", "IFC4X3_ADD2", "IFC4X3_TC1", "RC1"};
    // Used as a sort comparator, so the preference must be a strict weak ordering. Names with an
    // RC part go last, and RC1 counts as one even without an underscore.
    std::sort(names.begin(), names.end(), prefer_schema_candidate);
    EXPECT_EQ(names, (std::vector<std::string>{"IFC4X3_TC1", "IFC4X3_ADD2", "IFC4X3", "RC1", "IFC4X3_RC4"}));
}

// PRDCT is a short form of PRODUCT, and binding renames the instance's entity when the parameter
// count fits. In the third case #1 has three parameters where PRODUCT takes four, so the name
// stays, although #2 would have fitted.
TEST(SchemaBinding, ShortNamesAndAttributes)
{
    const SchemaRegistry registry = registry_of({kSmallAp});
    const std::string header = "FILE_SCHEMA(('SMALL_AP'));";
    const struct {
        const char* data;
        const char* entity_of_1;
        std::optional<std::string> name_of_1;
    } cases[] = {
        {"#1=PRDCT('a','b','',(#2)); #2=CONTEXT();", "PRODUCT", "b"},
        // The file also uses the long name: the short one stays, with no attributes.
        {"#1=PRDCT('a','b','',(#2)); #2=CONTEXT(); #3=PRODUCT('c','d','',());", "PRDCT", std::nullopt},
        // The first instance decides, by its parameter count.
        {"#1=PRDCT('a','b',''); #2=PRDCT('a','b','',());", "PRDCT", std::nullopt},
        {"#1=prdct('a','b','',());", "PRODUCT", "b"},
    };
    for (const auto& c : cases) {
        StepModel model = parse(header, c.data);
        // Attribute names exist once the model is bound, so a failed bind ends the test before any
        // lookup.
        ASSERT_FALSE(bind_schema(model, registry).error) << c.data;
        const InstanceRef first = *instance_by_id(model, 1);
        EXPECT_EQ(instance_entity_name(first), c.entity_of_1) << c.data;
        // Asked for in upper case although the schema declares it in lower case: attribute lookup
        // ignores case.
        const std::optional<std::string_view> name = attribute_text(first, "NAME");
        EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name_of_1) << c.data;
    }
}

TEST(SchemaBinding, InheritedAndPartAttributes)
{
    // A diamond: d reaches a through both b and c. The attribute x must still be counted once, so
    // D(5,6) means x = 5 and y = 6.
    const SchemaRegistry registry = registry_of(
        {"SCHEMA s; ENTITY a; x : INTEGER; END_ENTITY; ENTITY b SUBTYPE OF (a); y : INTEGER; END_ENTITY;\n"
         "ENTITY c SUBTYPE OF (a); END_ENTITY; ENTITY d SUBTYPE OF (b, c); END_ENTITY; END_SCHEMA;"});
    // #2 is a complex instance, written as one part per entity. UNKNOWN is not in the schema; that
    // does not fail an exact bind, and its attributes are simply not found.
    StepModel model = parse("FILE_SCHEMA(('S'));", "#1=B(1,2); #2=(A(3)B(4)); #3=D(5,6); #4=C(7); #5=UNKNOWN(8);");
    ASSERT_FALSE(bind_schema(model, registry).error);
    const auto number = [&](std::uint64_t id, const char* attribute) { return attribute_number(*instance_by_id(model, id), attribute); };
    EXPECT_EQ(number(1, "x"), 1.0);
    EXPECT_EQ(number(1, "Y"), 2.0);
    EXPECT_EQ(number(2, "x"), 3.0);  // each part by its own entity's attributes
    EXPECT_EQ(number(2, "y"), 4.0);
    EXPECT_EQ(number(3, "y"), 6.0);
    EXPECT_EQ(number(5, "x"), std::nullopt);
    std::vector<std::uint64_t> ids;
    InstanceIter it = instances_of_type_and_subtypes(model, "a");
    while (auto ref = it.next()) ids.push_back(instance_step_id(*ref));
    // #2 appears once although both of its parts match, and the unknown #5 is left out.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    ASSERT_NE(bound_express_schema(model), nullptr);
    EXPECT_EQ(bound_express_schema(model)->schemas()[0].name, "s");

    // Later binds to the same schema, from several threads at once, take the
    // names the schema keeps and record what the first bind recorded.
    std::vector<StepModel> again;
    // The instances come in reverse order, so entities are first met in another order than in the
    // first model.
    for (int i = 0; i < 6; ++i)
        again.push_back(parse("FILE_SCHEMA(('S'));", "#5=UNKNOWN(8); #4=C(7); #3=D(5,6); #2=(A(3)B(4)); #1=B(1,2);"));
    std::vector<std::thread> threads;
    // Each thread writes to its own model and shares just the registry. The vector must not grow
    // while they run, as the lambdas hold references to its elements.
    for (StepModel& m : again) threads.emplace_back([&m, &registry] { EXPECT_FALSE(bind_schema(m, registry).error); });
    for (std::thread& t : threads) t.join();
    // Keys the tables by entity name instead of numeric id, so models that number their entities
    // differently can be compared. The string views are copied into strings.
    const auto by_name = [](const StepModel& m, const std::vector<std::span<const std::string_view>>& table) {
        std::map<std::string, std::vector<std::string>> out;
        for (std::uint32_t id = 0; id < table.size(); ++id)
            out[std::string(entity_name_of(m, id))].assign(table[id].begin(), table[id].end());
        return out;
    };
    for (const StepModel& m : again) {
        EXPECT_EQ(by_name(m, m.attribute_names), by_name(model, model.attribute_names));
        EXPECT_EQ(by_name(m, m.part_attribute_names), by_name(model, model.part_attribute_names));
        EXPECT_EQ(attribute_number(*instance_by_id(m, 3), "y"), 6.0);
    }
}

TEST(SchemaBinding, ABrokenHostSchemaIsReportedNotHidden)
{
    SchemaRegistry registry = registry_of({kSmallAp});
    // A file entry whose text does not parse, under the name the file declares.
    const std::string path = ::testing::TempDir() + "broken_schema.exp";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("SCHEMA mine;\nENTITY e\nEND_SCHEMA;\n", f);
        std::fclose(f);
    }
    registry_insert(registry, "MINE", std::make_shared<SchemaSource>(FileSchemaSource{path}));
    // POINT is known to small_ap, which lets the coverage pass succeed after the exact one has
    // failed.
    StepModel model = parse("FILE_SCHEMA(('MINE'));", "#1=POINT();");
    const SchemaBindResult result = bind_schema(model, registry);
    // The exact pass ends at the broken entry; the coverage pass still binds.
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.pass, SchemaMatchPass::Coverage);
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_TRUE(result.diagnostics[0].starts_with("schema MINE: EXPRESS parse error:\n --> 3:1")) << result.diagnostics[0];
    std::remove(path.c_str());
}

}  // namespace
}  // namespace morvalden
