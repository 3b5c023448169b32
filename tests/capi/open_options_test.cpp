/*
 * Checks how parse_open_options turns the C options record into either an OpenSettings or an error
 * string, and how schema registries are built from the host's sources. Most tests start from a
 * record filled by morvalden_open_options_init, change a few fields and look at which alternative
 * of the variant came back. The record's size field tells the parser how many bytes it may read,
 * so the short-record test varies that one number. The last test leaves the record out and
 * compares registries built one after another in the same process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "capi/lib/open_options.h"

namespace morvalden {
namespace {

// The init call also fills in the size. That matters because a size of 0 is itself an error and
// would hide the field a test means to check.
MorvaldenOpenOptions defaults()
{
    MorvaldenOpenOptions o;
    morvalden_open_options_init(&o);
    return o;
}

// An empty result means the record was accepted, so a case that expects a message also fails when
// no error was raised.
std::string message_of(const MorvaldenOpenOptions& o)
{
    auto parsed = parse_open_options(&o);
    return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "";
}

TEST(OpenOptions, InitWritesSizeAndZeroesFieldsButNotPadding)
{
    MorvaldenOpenOptions o;
    // The pattern goes in first, so a field that init forgot would show up as 0xAB and not pass by
    // happening to be zero.
    std::memset(&o, 0xAB, sizeof o);
    morvalden_open_options_init(&o);
    EXPECT_EQ(o.size, 96u);
    EXPECT_EQ(o.convention, 0u);
    EXPECT_EQ(o.custom_convention, nullptr);
    EXPECT_EQ(o.file_units, 0);
    EXPECT_EQ(o.source_meters_per_unit, 0.0);
    EXPECT_EQ(o.schema_count, 0u);
    EXPECT_EQ(o.pick_member, nullptr);
    EXPECT_EQ(o.pick_member_data, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&o);
    // These bytes lie between fields. The size takes bytes 0 to 7 and the convention 8 to 11, then
    // the pointer starts at 16. The one-byte file_units sits at 24 and uvs starts at 28. Colors
    // ends at 36 and the double starts at 40.
    for (std::size_t pad : {12u, 13u, 14u, 15u, 25u, 26u, 27u, 36u, 39u}) EXPECT_EQ(bytes[pad], 0xAB) << pad;
    // A null record has to be tolerated. There is nothing to compare, so the check is that the
    // call returns.
    morvalden_open_options_init(nullptr);
}

TEST(OpenOptions, MessagesOfBadFields)
{
    // The first two axis codes are both 0, so x and y name the same axis and the record cannot
    // describe a coordinate system.
    const MorvaldenConvention bad_axes{0, 0, 2, 1.0, 0, 0};
    const char* const null_entry[] = {"a.exp", nullptr};
    const char* const bad_utf8[] = {"\xFF"};
    // Every case starts from a fresh default record, so its message can only come from its own
    // change. The lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        void (*change)(MorvaldenOpenOptions&);
        std::string message;
    } cases[] = {
        {[](MorvaldenOpenOptions& o) { o.size = 0; },
         "MorvaldenOpenOptions.size is 0, which is shorter than the struct has ever              been; set it to "
         "sizeof(MorvaldenOpenOptions), or pass NULL for defaults"},
        {[](MorvaldenOpenOptions& o) { o.convention = 5; },
         "unknown convention 5 (0x5); expected 0-4,              MORVALDEN_NATIVE..MORVALDEN_BLENDER. The file-units "
         "and world-uv              flags that used to be OR'd in here are MorvaldenOpenOptions' own              "
         "`file_units` and `uvs` fields now"},
        {[](MorvaldenOpenOptions& o) { o.convention = 0x1002A; },
         "unknown convention 65578 (0x1002a); expected 0-4,              MORVALDEN_NATIVE..MORVALDEN_BLENDER. The "
         "file-units and world-uv              flags that used to be OR'd in here are MorvaldenOpenOptions' own       "
         "       `file_units` and `uvs` fields now"},
        {[](MorvaldenOpenOptions& o) { o.uvs = 2; }, "unknown uvs 2; expected 0 or 1"},
        {[](MorvaldenOpenOptions& o) { o.colors = 7; }, "unknown colors 7; expected 0 or 1"},
        {[](MorvaldenOpenOptions& o) { o.source_meters_per_unit = -1; },
         "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got -1"},
        {[](MorvaldenOpenOptions& o) { o.source_meters_per_unit = std::numeric_limits<double>::infinity(); },
         "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got inf"},
        {[](MorvaldenOpenOptions& o) { o.source_meters_per_unit = std::numeric_limits<double>::quiet_NaN(); },
         "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got NaN"},
        {[](MorvaldenOpenOptions& o) { o.schema_count = 2; }, "schemas: a count was given but no array"},
        {[](MorvaldenOpenOptions& o) {
             // "SCHEMA x;" fills offsets 0 to 8. The byte at 9 opens a two-byte sequence, but "("
             // cannot continue it, so the reported offset is 9 and the length is 9 + 2 = 11.
             o.schema_text = "SCHEMA x;\xC3(";
             o.schema_text_len = 11;
         },
         "the schema is not UTF-8 (bad byte at offset 9); EXPRESS files are text"},
    };
    for (const auto& c : cases) {
        MorvaldenOpenOptions o = defaults();
        c.change(o);
        EXPECT_EQ(message_of(o), c.message);
    }

    MorvaldenOpenOptions o = defaults();
    o.custom_convention = &bad_axes;
    o.convention = 99;  // never examined with a custom convention
    // Only the first 46 characters are pinned, which is enough to show that the complaint is about
    // the custom axes and not about convention 99.
    EXPECT_EQ(message_of(o).substr(0, 46), "convention.x (X -> Vec3 { x: 1.0, y: 0.0, z: 0");
    o = defaults();
    // Entry 0 is readable here, so the 1 in the message shows that it gives the position of the
    // bad entry.
    o.schemas = null_entry;
    o.schema_count = 2;
    EXPECT_EQ(message_of(o), "schemas: entry 1 is not readable text");
    o.schemas = bad_utf8;
    o.schema_count = 1;
    EXPECT_EQ(message_of(o), "schemas: entry 0 is not readable text");
}

TEST(OpenOptions, ValuesThatParse)
{
    // std::get throws when the parser returned an error string, so a record that is wrongly
    // refused fails the test here.
    auto parse = [](const MorvaldenOpenOptions& o) { return std::get<OpenSettings>(parse_open_options(&o)); };
    const OpenSettings none = std::get<OpenSettings>(parse_open_options(nullptr));
    EXPECT_EQ(none.convention, *preset_convention(0, true));
    EXPECT_FALSE(none.read.source_meters_per_unit.has_value());

    MorvaldenOpenOptions o = defaults();
    o.convention = MORVALDEN_Z_UP_LEFT_CM;
    o.file_units = 1;
    o.uvs = 1;
    o.colors = 1;
    // Negative zero compares equal to 0, so it is not rejected the way -1 is.
    o.source_meters_per_unit = -0.0;  // unsaid
    o.schema_text = "SCHEMA s;";
    o.schema_text_len = 9;
    const char* const paths[] = {"a.exp", "dir"};
    o.schemas = paths;
    o.schema_count = 2;
    OpenSettings s = parse(o);
    EXPECT_EQ(s.convention, *preset_convention(1, true));
    EXPECT_TRUE(s.read.uvs && s.read.colors);
    EXPECT_FALSE(s.read.source_meters_per_unit.has_value());
    EXPECT_EQ(s.schema_text, "SCHEMA s;");
    EXPECT_EQ(s.schema_paths, (std::vector<std::string>{"a.exp", "dir"}));
    // The inline text comes first and the paths follow in the order given, so "dir", the second
    // path, is at index 2.
    const std::vector<HostSchemaSource> sources = schema_sources_of(s);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(std::get<SchemaText>(sources[0]).text, "SCHEMA s;");
    EXPECT_EQ(std::get<SchemaPath>(sources[2]).path, "dir");

    o = defaults();
    o.convention = MORVALDEN_NATIVE;
    o.file_units = 0;  // the native preset keeps file units whatever the record says
    // This is the smallest positive double. Anything above zero counts as stated and must come
    // through unchanged.
    o.source_meters_per_unit = 4.9e-324;
    s = parse(o);
    EXPECT_TRUE(s.convention.file_units);
    EXPECT_EQ(s.read.source_meters_per_unit, 4.9e-324);

    // Keeping the low bytes turns 0x100, 2, 0x201 into axes 0, 2, 1, and the flags 0x100 and 0x101
    // into false and true.
    const MorvaldenConvention custom{0x100, 2, 0x201, 100.0, 0x100, 0x101};  // low bytes only
    o = defaults();
    o.custom_convention = &custom;
    s = parse(o);
    EXPECT_EQ(s.convention, (Convention{100.0, 0, 2, 1, false, true}));
}

// Records shorter than today's: each is allocated at exactly its declared size, so
// reading a field it does not cover would be caught by the address sanitizer.
TEST(OpenOptions, ShortRecordsAreReadFieldByField)
{
    const auto parse_sized = [](std::size_t size, void (*fill)(MorvaldenOpenOptions&)) {
        MorvaldenOpenOptions full = defaults();
        full.uvs = 2;       // invalid, but only seen when size >= 32
        full.colors = 2;    // only seen when size >= 36
        full.convention = 3;
        fill(full);
        // Set after fill has run, so the declared size always equals the number of bytes allocated
        // below.
        full.size = size;
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
        std::memcpy(bytes.get(), &full, size);
        return parse_open_options(reinterpret_cast<const MorvaldenOpenOptions*>(bytes.get()));
    };
    const auto no_change = [](MorvaldenOpenOptions&) {};
    // Eight bytes hold the size alone, so the 3 written as convention is not seen and the default
    // preset 0 applies.
    EXPECT_EQ(std::get<OpenSettings>(parse_sized(8, no_change)).convention, *preset_convention(0, true));
    // Twelve bytes reach the convention but not file_units at byte 24, which therefore counts as
    // off.
    EXPECT_EQ(std::get<OpenSettings>(parse_sized(12, no_change)).convention, *preset_convention(3, false));
    EXPECT_EQ(std::get<OpenSettings>(parse_sized(25, [](MorvaldenOpenOptions& o) { o.file_units = 1; })).convention,
              *preset_convention(3, true));
    // At 31 bytes only three of the four bytes of uvs are present. A field that is partly covered
    // counts as absent, so the invalid 2 raises no error.
    EXPECT_TRUE(std::holds_alternative<OpenSettings>(parse_sized(31, no_change)));
    EXPECT_EQ(std::get<std::string>(parse_sized(32, no_change)), "unknown uvs 2; expected 0 or 1");
    EXPECT_TRUE(std::holds_alternative<OpenSettings>(
        parse_sized(32, [](MorvaldenOpenOptions& o) { o.uvs = 1; })));
    // uvs is made valid so that the message can only be about colors.
    EXPECT_EQ(std::get<std::string>(parse_sized(36, [](MorvaldenOpenOptions& o) { o.uvs = 0; })),
              "unknown colors 2; expected 0 or 1");
    // A schema count the record does not fully hold is not read.
    EXPECT_TRUE(std::holds_alternative<OpenSettings>(parse_sized(60, [](MorvaldenOpenOptions& o) {
        o.uvs = o.colors = 0;
        // If this 5 were read, the missing array would be reported as an error, so a successful
        // parse shows that the count was ignored.
        o.schema_count = 5;
    })));
}

// Every open builds its registry from the built-in one made once for the
// process: a built-in schema compiles on the first open that needs it only,
// and a schema one host names does not stay for the next open.
TEST(OpenOptions, OpensShareTheBuiltInSchemasButNotTheHostsOwn)
{
    // ASSERT macros need a function that returns void, so a failure is recorded with EXPECT and an
    // empty registry is handed back.
    const auto built = [](std::span<const HostSchemaSource> sources) {
        std::variant<SchemaRegistry, std::string> registry = build_schema_registry(sources);
        EXPECT_TRUE(std::holds_alternative<SchemaRegistry>(registry));
        return std::holds_alternative<SchemaRegistry>(registry) ? std::move(std::get<SchemaRegistry>(registry))
                                                                : SchemaRegistry{};
    };
    const SchemaRegistry first = built({});
    const SchemaRegistry second = built({});
    const auto schema = registry_get_schema(first, "CONFIG_CONTROL_DESIGN");
    ASSERT_NE(schema, nullptr);
    // Equal pointers show that both registries share one compiled schema, and the different
    // spelling shows that lookup ignores case.
    EXPECT_EQ(registry_get_schema(second, "config_control_design"), schema);
    EXPECT_EQ(second.entries().at("config_control_design").entry->compile_runs(), 1u);

    // Ifc4 and the built-in IFC4 share the key "ifc4", so the host's one-entity schema takes its
    // place in this registry.
    const HostSchemaSource own[] = {SchemaText{"SCHEMA Ifc4; ENTITY mine; END_ENTITY; END_SCHEMA;"}};
    const SchemaRegistry host = built(own);
    EXPECT_EQ(registry_get_schema(host, "IFC4")->schemas()[0].entities.size(), 1u);
    const SchemaRegistry after = built({});
    // Both the display name and the entity count are checked, since either could have been left
    // behind by the host's schema.
    EXPECT_EQ(after.entries().at("ifc4").display_name, "IFC4");
    EXPECT_EQ(registry_get_schema(after, "IFC4")->schemas()[0].entities.size(), 776u);
}

}  // namespace
}  // namespace morvalden
