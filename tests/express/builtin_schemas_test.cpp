// The built-in schemas: every embedded blob decodes to the one schema of its
// row, and, where the published texts are at hand ($MORVALDEN_SHARED/schemas),
// each text compiles with our grammar to the same declarations the blob holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "express/blob_layout.h"
#include "express/builtin_schema_table.h"
#include "express/declaration_builder.h"
#include "express/express_schema.h"
#include "express/registry/builtin_schemas.h"
#include "express/schema_blob.h"
#include "express/schema_store.h"

namespace morvalden {
namespace {

std::vector<SchemaDecl> decode(std::size_t row)
{
    auto read = read_schema_blob(builtin_schema_blob(row));
    if (auto* message = std::get_if<std::string>(&read)) ADD_FAILURE() << row << ": " << *message;
    return std::holds_alternative<std::vector<SchemaDecl>>(read) ? std::get<std::vector<SchemaDecl>>(read)
                                                                 : std::vector<SchemaDecl>{};
}

TEST(BuiltinSchemas, EachBlobHoldsTheSchemaOfItsRow)
{
    const auto rows = builtin_schema_rows();
    ASSERT_EQ(rows.size(), 18u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<SchemaDecl> schemas = decode(i);
        ASSERT_EQ(schemas.size(), 1u) << rows[i].name;
        EXPECT_EQ(schemas[0].name, rows[i].name);
        EXPECT_EQ(schemas[0].version, std::nullopt);
        EXPECT_EQ(schemas[0].entities.size(), rows[i].entities) << rows[i].name;
        EXPECT_EQ(schemas[0].types.size(), rows[i].types) << rows[i].name;
        // The writer gives back the very bytes: nothing is lost or reordered.
        EXPECT_TRUE(std::ranges::equal(write_schema_blob(schemas), builtin_schema_blob(i))) << rows[i].name;
    }
    EXPECT_TRUE(builtin_schema_blob(rows.size()).empty());
}

TEST(BuiltinSchemas, EachPrecomputedMapIsTheMapOfItsBlob)
{
    // Worked out by express-compile --embed at build time, in another process
    // with another hash seed; here from the same bytes with every check.
    const auto rows = builtin_schema_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BlobLayout* built = builtin_schema_layout(i);
        ASSERT_NE(built, nullptr) << rows[i].name;
        const std::span<const std::uint8_t> blob = builtin_schema_blob(i);
        EXPECT_EQ(built->body.data(), blob.data() + 5) << rows[i].name;
        EXPECT_EQ(built->body.size(), blob.size() - 5) << rows[i].name;
        auto scanned = scan_schema_blob(blob);
        ASSERT_TRUE(std::holds_alternative<ScannedBlob>(scanned)) << rows[i].name;
        const BlobLayout layout = std::get<ScannedBlob>(scanned).layout();
        EXPECT_TRUE(std::ranges::equal(built->strings, layout.strings)) << rows[i].name;
        ASSERT_EQ(built->schemas.size(), layout.schemas.size()) << rows[i].name;
        for (std::size_t s = 0; s < layout.schemas.size(); ++s) {
            const BlobSchemaLayout& a = built->schemas[s];
            const BlobSchemaLayout& b = layout.schemas[s];
            EXPECT_EQ(a.name, b.name) << rows[i].name;
            EXPECT_EQ(a.version, b.version) << rows[i].name;
            EXPECT_EQ(a.types_at, b.types_at) << rows[i].name;
            EXPECT_TRUE(std::ranges::equal(a.entity_names, b.entity_names)) << rows[i].name;
            EXPECT_TRUE(std::ranges::equal(a.entity_at, b.entity_at)) << rows[i].name;
            EXPECT_TRUE(b.name_index.empty()) << rows[i].name;
            EXPECT_TRUE(std::ranges::equal(a.name_index, make_fixed_name_index(layout, b.entity_names)))
                << rows[i].name;
        }
    }
    EXPECT_EQ(builtin_schema_layout(rows.size()), nullptr);
}

TEST(BuiltinSchemas, EachMappedAttributeNameListIsTheWalks)
{
    // The attribute names the map carries, worked out at build time, against
    // those the walk over the same blob without them gives, for every entity
    // of every built-in schema (hidden duplicates included, which carry the
    // names of the entity their name finds).
    const auto rows = builtin_schema_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BlobLayout* built = builtin_schema_layout(i);
        ASSERT_NE(built, nullptr) << rows[i].name;
        const ExpressSchema mapped(std::make_shared<const SchemaStore>(*built));
        auto made = schema_from_blob(builtin_schema_blob(i));
        ASSERT_TRUE(std::holds_alternative<ExpressSchema>(made)) << rows[i].name;
        const ExpressSchema& walked = std::get<ExpressSchema>(made);
        for (std::size_t s = 0; s < built->schemas.size(); ++s) {
            const BlobSchemaLayout& schema = built->schemas[s];
            ASSERT_EQ(schema.attribute_names_at.size(), 2 * schema.entity_names.size() + 1) << rows[i].name;
            std::vector<std::pair<const EntityAttributeNames*, const EntityAttributeNames*>> kept;
            for (const std::uint32_t entity : schema.entity_names) {
                const std::string_view name = built->string(entity);
                const EntityAttributeNames* from_map = entity_attribute_names(mapped, s, name);
                const EntityAttributeNames* from_walk = entity_attribute_names(walked, s, name);
                ASSERT_NE(from_map, nullptr) << rows[i].name << ": " << name;
                ASSERT_NE(from_walk, nullptr) << rows[i].name << ": " << name;
                EXPECT_EQ(*from_map, *from_walk) << rows[i].name << ": " << name;
                EXPECT_TRUE(std::ranges::equal(from_map->all(), from_walk->all())) << rows[i].name << ": " << name;
                kept.emplace_back(from_map, from_walk);
            }
            // The mapped lists share one table: once every entity's run of it
            // is filled, each list must still be its own, not a later entity's.
            for (const auto& [from_map, from_walk] : kept) EXPECT_EQ(*from_map, *from_walk) << rows[i].name;
        }
    }
}

TEST(BuiltinSchemas, MappedNamesFilledFromManyThreadsAreTheWalks)
{
    // Threads fill the entities' runs of the shared table in different
    // orders, each entity once; every list read afterwards is the walk's.
    const std::size_t row = 3;
    const BlobLayout* built = builtin_schema_layout(row);
    ASSERT_NE(built, nullptr);
    const ExpressSchema mapped(std::make_shared<const SchemaStore>(*built));
    auto made = schema_from_blob(builtin_schema_blob(row));
    ASSERT_TRUE(std::holds_alternative<ExpressSchema>(made));
    const ExpressSchema& walked = std::get<ExpressSchema>(made);
    std::vector<std::string_view> names;
    for (const std::uint32_t entity : built->schemas[0].entity_names) names.push_back(built->string(entity));
    constexpr int kThreads = 4;
    std::vector<std::vector<const EntityAttributeNames*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::size_t> order(names.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            seen[t].resize(names.size());
            AttributeNameWalk walk;
            for (const std::size_t k : order) seen[t][k] = entity_attribute_names(mapped, 0, names[k], walk);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const EntityAttributeNames* expected = entity_attribute_names(walked, 0, names[k]);
        ASSERT_NE(expected, nullptr) << names[k];
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(seen[t][k], seen[0][k]) << names[k];
            ASSERT_NE(seen[t][k], nullptr) << names[k];
            EXPECT_EQ(*seen[t][k], *expected) << names[k];
        }
    }
}

TEST(BuiltinSchemas, PublishedTextsCompileToTheBlobs)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const std::filesystem::path dir = std::filesystem::path(shared ? shared : "") / "schemas";
    if (!shared || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no published schema texts at " << dir;
    const auto rows = builtin_schema_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::ifstream in(dir / std::string(rows[i].source_file), std::ios::binary);
        ASSERT_TRUE(in) << rows[i].source_file;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = parse_express_text(text);
        ASSERT_TRUE(std::holds_alternative<std::vector<SchemaDecl>>(parsed))
            << rows[i].source_file << ": " << display_text(std::get<ExpressError>(parsed));
        std::vector<SchemaDecl> schemas = std::get<std::vector<SchemaDecl>>(std::move(parsed));
        ASSERT_EQ(schemas.size(), 1u) << rows[i].source_file;
        schemas[0].version.reset();
        EXPECT_EQ(schemas, decode(i)) << rows[i].source_file;
    }
}

}  // namespace
}  // namespace morvalden
