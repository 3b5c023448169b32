/*
 * Runs express_schema_name over a table of texts to check which leading words, spaces and comments
 * still give a schema name, kept in the letter case it was written in.
 */
#include <gtest/gtest.h>

#include "express/schema_name.h"

namespace morvalden {
namespace {

TEST(ExpressSchemaName, NameAfterTheLeadingKeyword)
{
    const struct {
        const char* text;
        std::optional<std::string> name;
    } cases[] = {
        {"schema  x1_y;", "x1_y"},
        {"(* block *) -- line\n  SCHEMA config_control_design;", "config_control_design"},
        {"SCHEMA IFC4 '{ISO-10303-11 version}';", "IFC4"},
        {"\xC2\xA0Schema\tAp242_mim;", "Ap242_mim"},
        {"SCHEMA;", std::nullopt},      // no white space after the word
        {"SCHEMA", std::nullopt},
        {"SCHEMAS a;", std::nullopt},
        {"USE FROM x; SCHEMA y;", std::nullopt},
        {"SCHEMA ;", std::nullopt},     // nothing that names it
        {"(* never closed SCHEMA a;", std::nullopt},
        {"-- no line feed SCHEMA a;", std::nullopt},
        {"", std::nullopt},
    };
    // Rows have no label, so the text itself is printed to tell which one failed.
    for (const auto& c : cases) EXPECT_EQ(express_schema_name(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace morvalden
