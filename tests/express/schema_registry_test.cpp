// The schema registry: lookups by name in any ASCII case share one compiled
// schema, entries compile once however many threads race for them, copies
// share entries, and a schema that does not compile keeps why.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "express/registry/schema_registry.h"

namespace morvalden {
namespace {

// The process id in the directory name keeps test processes that run at the same time apart. The
// destructor deletes the whole tree, so a path from write() is good only while the object lives.
class TempDir {
public:
    TempDir() : path_(std::filesystem::temp_directory_path() / ("morvalden-registry-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path p = path_ / name;
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is handed out. Binary mode keeps each byte as given, including the lone \xE9
        // used below.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

// The name goes through schema_key first, so "IFC4" finds the slot stored under "ifc4". For a name
// that is not registered, at() throws and fails the test. The reference is to the shared entry
// itself, so its compile count is live.
const SchemaSource& entry_of(const SchemaRegistry& registry, std::string_view name)
{
    return *registry.entries().at(schema_key(name)).entry;
}

TEST(SchemaRegistry, BuiltinsLookUpInAnyCaseAndDecodeOnce)
{
    const SchemaRegistry registry = schema_registry_with_builtins();
    ASSERT_EQ(registry.entries().size(), 18u);
    EXPECT_EQ(registry.entries().at("automotive_design").display_name, "AUTOMOTIVE_DESIGN");
    // Read before the first lookup, to show that filling the registry compiles nothing.
    EXPECT_EQ(entry_of(registry, "config_control_design").compile_runs(), 0u);
    const auto first = registry_get_schema(registry, "CONFIG_CONTROL_DESIGN");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->schemas()[0].name, "config_control_design");
    // Compares pointers: the other spellings must give the very same object, not merely an equal
    // schema.
    EXPECT_EQ(registry_get_schema(registry, "Config_Control_Design"), first);
    EXPECT_EQ(registry_get_schema(registry, "config_control_design"), first);
    EXPECT_EQ(entry_of(registry, "config_control_design").compile_runs(), 1u);
    // Only letter case is forgiven; a trailing space makes it a different name.
    EXPECT_EQ(registry_get_schema(registry, "config_control_design "), nullptr);
    EXPECT_EQ(registry_lookup(registry, "nothing"), nullptr);
    // Nothing else was decoded.
    for (const auto& [key, slot] : registry.entries()) {
        const std::uint64_t expected = key == "config_control_design" ? 1 : 0;
        EXPECT_EQ(slot.entry->compile_runs(), expected) << key;
    }
}

TEST(SchemaRegistry, RacingThreadsCompileAnEntryOnce)
{
    const SchemaRegistry registry = schema_registry_with_builtins();
    const SchemaRegistry copy = registry;  // copies share entries
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<std::shared_ptr<const ExpressSchema>> seen(8);
    std::vector<std::thread> threads;
    // Even indices use the original and odd ones the copy, so four threads race through each
    // registry for the one shared entry.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = registry_get_schema(i % 2 ? copy : registry, "IFC4"); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(entry_of(registry, "IFC4").compile_runs(), 1u);
    EXPECT_EQ(&entry_of(registry, "IFC4"), &entry_of(copy, "IFC4"));
}

TEST(SchemaRegistry, InsertingReplacesUnderTheStoredKey)
{
    SchemaRegistry registry = schema_registry_with_builtins();
    // Taken before the insertion: the copy goes on pointing at the built-in IFC4 with its 776
    // entities, while the changed registry sees the replacement with one.
    const SchemaRegistry before = registry;
    // "Ifc4" has the key "ifc4", which a built-in already holds, so the slot is replaced: the size
    // stays 18 and the display name takes the new spelling.
    auto name = register_schema_text(registry, "SCHEMA Ifc4; ENTITY mine; END_ENTITY; END_SCHEMA;");
    ASSERT_EQ(std::get<std::string>(name), "Ifc4");
    EXPECT_EQ(registry.entries().size(), 18u);
    EXPECT_EQ(registry.entries().at("ifc4").display_name, "Ifc4");
    EXPECT_EQ(registry_get_schema(registry, "IFC4")->schemas()[0].entities.size(), 1u);
    EXPECT_EQ(registry_get_schema(before, "IFC4")->schemas()[0].entities.size(), 776u);

    // No declarations means no schema name to register under, so the entry is called UNNAMED.
    EXPECT_EQ(register_schema(registry, compile_schema({})), "UNNAMED");
    ASSERT_NE(registry_get_schema(registry, "unnamed"), nullptr);

    // A name with non-ASCII capitals keeps them in its key.
    registry_insert_compiled(registry, "\xC3\x89t\xC3\xA9", compile_schema({}));
    // Only the ASCII T is folded, so this finds the entry. The next lookup begins with the bytes
    // C3 A9 instead of C3 89, the small letter instead of the capital, and must miss.
    EXPECT_NE(registry_lookup(registry, "\xC3\x89T\xC3\xA9"), nullptr);
    EXPECT_EQ(registry_lookup(registry, "\xC3\xA9t\xC3\xA9"), nullptr);
}

TEST(SchemaRegistry, ATextThatDoesNotCompileIsRefusedWhole)
{
    SchemaRegistry registry = schema_registry_with_builtins();
    auto result = register_schema_text(registry, "SCHEMA s;\nENTITY e\nEND_SCHEMA;");
    ASSERT_TRUE(std::holds_alternative<SchemaRegistryError>(result));
    const SchemaRegistryError& error = std::get<SchemaRegistryError>(result);
    EXPECT_EQ(error.kind, "invalid data");
    EXPECT_TRUE(display_text(error).starts_with("I/O error: EXPRESS parse error:\n --> 3:1")) << display_text(error);
    EXPECT_EQ(registry.entries().size(), 18u);
}

TEST(SchemaRegistry, FileEntriesReadOnFirstLookupAndKeepTheirError)
{
    const TempDir dir;
    SchemaRegistry registry;
    const std::string good = dir.write("good.exp", "SCHEMA g; ENTITY e; END_ENTITY; END_SCHEMA;");
    // With no semicolon after "ENTITY e", the error falls on END_ENTITY: 10 characters up to
    // ENTITY and 9 more for "ENTITY e " put it at column 20.
    const std::string bad = dir.write("bad.exp", "SCHEMA b; ENTITY e END_ENTITY; END_SCHEMA;");
    const std::string gone = dir.write("gone.exp", "SCHEMA x; END_SCHEMA;");
    const std::string latin1 = dir.write("latin1.exp", "SCHEMA l; (* \xE9 *) END_SCHEMA;");
    registry_insert(registry, "g", std::make_shared<SchemaSource>(FileSchemaSource{good}));
    registry_insert(registry, "b", std::make_shared<SchemaSource>(FileSchemaSource{bad}));
    registry_insert(registry, "x", std::make_shared<SchemaSource>(FileSchemaSource{gone}));
    registry_insert(registry, "l", std::make_shared<SchemaSource>(FileSchemaSource{latin1}));
    // A device that never reaches an end of file, so the source has to fail with an error instead
    // of reading on.
    registry_insert(registry, "d", std::make_shared<SchemaSource>(FileSchemaSource{"/dev/zero"}));
    // Removed after it was registered but before any lookup, so the missing file can show up only
    // when the entry is first read.
    std::filesystem::remove(gone);

    ASSERT_NE(registry_get_schema(registry, "G"), nullptr);
    const struct {
        const char* name;
        std::string error;
    } failures[] = {
        {"b", "EXPRESS parse error:\n --> 1:20\n"},
        {"x", "I/O error: No such file or directory"},
        {"l", "I/O error: stream did not contain valid UTF-8"},
        {"d", "I/O error: Invalid argument"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(registry_get_schema(registry, f.name), nullptr) << f.name;
        // registry_get_schema gives null for a failed entry as well as for an unknown name.
        // registry_lookup tells them apart: a failed entry still has a record, and that holds the
        // error.
        const CompiledSchema* compiled = registry_lookup(registry, f.name);
        ASSERT_NE(compiled, nullptr);
        EXPECT_EQ(compiled->error.substr(0, f.error.size()), f.error) << f.name;
    }
    // A failed compile is not retried, even once the file is back.
    dir.write("gone.exp", "SCHEMA x; END_SCHEMA;");
    EXPECT_EQ(registry_get_schema(registry, "x"), nullptr);
    EXPECT_EQ(entry_of(registry, "x").compile_runs(), 1u);
}

}  // namespace
}  // namespace morvalden
