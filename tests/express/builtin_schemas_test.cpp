// The built-in schemas: every embedded blob decodes to the one schema of its
// row, and, where the published texts are at hand ($MORVALDEN_SHARED/schemas),
// each text compiles with our grammar to the same declarations the blob holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "express/builtin_schema_table.h"
#include "express/declaration_builder.h"
#include "express/registry/builtin_schemas.h"
#include "express/schema_blob.h"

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
