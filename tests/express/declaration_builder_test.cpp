// EXPRESS text into declarations: what the builder keeps, and what leaves no trace.

#include <gtest/gtest.h>

#include "express/declaration_builder.h"

namespace morvalden {
namespace {

// Parses the text into schemas. On a parse error it records a non-fatal test failure with the
// rendered error and returns an empty vector, so the calling test runs on and must check the size
// before it indexes the result.
std::vector<SchemaDecl> build(std::string_view text)
{
    auto parsed = parse_express_text(text);
    if (auto* error = std::get_if<ExpressError>(&parsed)) ADD_FAILURE() << display_text(*error);
    return std::get_if<std::vector<SchemaDecl>>(&parsed) ? std::get<std::vector<SchemaDecl>>(parsed) : std::vector<SchemaDecl>{};
}

// A reference by name only: the builder keeps the name as written and does not need the type to be
// declared, as with f in the first test.
DataType named(const char* name) { return DataType{NamedType{name}}; }
// Wraps the element in one aggregate level. Nested calls read outside in, like the EXPRESS text:
// LIST OF LIST OF REAL is List around List around Real.
DataType aggregate(AggregateKind kind, DataType element) { return DataType{AggregateType(kind, std::move(element))}; }

TEST(DeclarationBuilder, KeepsTypesEntitiesAndAttributes)
{
    const std::vector<SchemaDecl> schemas = build(
        "SCHEMA s 'ed2';\n"
        "TYPE t = ENUMERATION OF (a, b); END_TYPE;\n"
        "ENTITY e SUBTYPE OF (f); x, y : OPTIONAL LIST [1:?] OF t; END_ENTITY;\n"
        "END_SCHEMA;");
    SchemaDecl expected{"s", "ed2", {}, {}};
    expected.types.push_back({"t", EnumerationDef{{"a", "b"}}});
    const DataType list_of_t = aggregate(AggregateKind::List, named("t"));
    // One declaration "x, y : OPTIONAL LIST [1:?] OF t" becomes two attributes, each with its own
    // copy of the type and the optional flag. The bounds [1:?] have no place in the expected
    // value.
    expected.entities.push_back({"e", {"f"}, {{"x", list_of_t, true}, {"y", list_of_t, true}}});
    EXPECT_EQ(schemas, std::vector<SchemaDecl>{expected});
}

TEST(DeclarationBuilder, TypeDefinitions)
{
    const std::vector<SchemaDecl> schemas = build(
        "SCHEMA s;\n"
        "TYPE a = ENUMERATION BASED_ON x WITH (p, q); END_TYPE;\n"
        "TYPE b = EXTENSIBLE ENUMERATION BASED_ON x; END_TYPE;\n"
        "TYPE c = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;\n"
        "TYPE d = SELECT (m, s2.n); END_TYPE;\n"
        "TYPE e = LIST OF LIST [2:2] OF UNIQUE REAL(15); WHERE w : TRUE; END_TYPE;\n"
        "TYPE f = STRING(8) FIXED; END_TYPE;\n"
        "TYPE g = ARRAY [1:3] OF OPTIONAL BAG OF SET OF GENERIC; END_TYPE;\n"
        "TYPE h = Integer; END_TYPE; TYPE i = NUMBER; END_TYPE; TYPE j = BOOLEAN; END_TYPE;\n"
        "TYPE k = LOGICAL; END_TYPE; TYPE l = BINARY(32); END_TYPE;\n"
        "END_SCHEMA;");
    // Must stop the test here: after a parse error the vector is empty, and schemas[0] below would
    // read past its end.
    ASSERT_EQ(schemas.size(), 1u);
    // BASED_ON x WITH (p, q) puts the base name first in the same list as the items, giving x, p,
    // q. EXTENSIBLE, GENERIC_ENTITY, bounds, UNIQUE, the OPTIONAL of array elements, widths, FIXED
    // and the WHERE rule add nothing, so STRING(8) FIXED equals a plain String.
    const std::vector<TypeDecl> expected = {
        {"a", EnumerationDef{{"x", "p", "q"}}},
        {"b", EnumerationDef{{"x"}}},
        {"c", SelectDef{{}}},
        {"d", SelectDef{{"m", "s2.n"}}},
        {"e", DefinedDef{aggregate(AggregateKind::List, aggregate(AggregateKind::List, DataType{SimpleType::Real}))}},
        {"f", DefinedDef{DataType{SimpleType::String}}},
        {"g", DefinedDef{aggregate(AggregateKind::Array,
                                   aggregate(AggregateKind::Bag, aggregate(AggregateKind::Set, DataType{SimpleType::Generic})))}},
        {"h", DefinedDef{DataType{SimpleType::Integer}}},
        {"i", DefinedDef{DataType{SimpleType::Number}}},
        {"j", DefinedDef{DataType{SimpleType::Boolean}}},
        {"k", DefinedDef{DataType{SimpleType::Logical}}},
        {"l", DefinedDef{DataType{SimpleType::Binary}}},
    };
    EXPECT_EQ(schemas[0].types, expected);
}

TEST(DeclarationBuilder, LeavesNoTraceOfAlgorithmsConstraintsAndDerivedAttributes)
{
    // The entity named hidden sits inside a function body and must not show up among the entities
    // of s1. In the C++ literal, two backslashes give the parser the single one of SELF\p.u.
    const std::vector<SchemaDecl> schemas = build(
        "SCHEMA s1 'it''s';\n"
        "USE FROM other (a AS b);\n"
        "CONSTANT c : INTEGER := 1; END_CONSTANT;\n"
        "ENTITY a ABSTRACT SUPERTYPE OF (ONEOF (b, c)) SUBTYPE OF (p, q);\n"
        "  SELF\\p.u : REAL; SELF\\q.v AS w : OPTIONAL INTEGER;\n"
        "DERIVE d : REAL := 1; INVERSE i : SET OF x FOR y; UNIQUE ur : u; WHERE wr : u > 0;\n"
        "END_ENTITY;\n"
        "FUNCTION f : INTEGER; ENTITY hidden; END_ENTITY; END_FUNCTION;\n"
        "RULE r FOR (a); WHERE TRUE; END_RULE;\n"
        "SUBTYPE_CONSTRAINT sc FOR a; ONEOF (b, c); END_SUBTYPE_CONSTRAINT;\n"
        "END_SCHEMA;\n"
        "SCHEMA s2; END_SCHEMA;");
    ASSERT_EQ(schemas.size(), 2u);
    // The doubled quote of 'it''s' is kept as one quote, and the outer quotes are dropped.
    SchemaDecl first{"s1", "it's", {}, {}};
    // SELF\p.u is kept as plain u, and SELF\q.v AS w under its new name w. The supertypes p and q
    // come from SUBTYPE OF; b and c from the SUPERTYPE expression are not kept.
    first.entities.push_back({"a", {"p", "q"}, {{"u", DataType{SimpleType::Real}, false},
                                                 {"w", DataType{SimpleType::Integer}, true}}});
    EXPECT_EQ(schemas[0], first);
    // A schema without a version string has no version at all, which differs from an empty one.
    EXPECT_EQ(schemas[1], (SchemaDecl{"s2", std::nullopt, {}, {}}));
}

TEST(DeclarationBuilder, ReportsWhereTheTextFails)
{
    auto parsed = parse_express_text("SCHEMA s;\nENTITY e;\n  x : ;\nEND_ENTITY;\nEND_SCHEMA;");
    ASSERT_TRUE(std::holds_alternative<ExpressError>(parsed));
    const std::string text = display_text(std::get<ExpressError>(parsed));
    EXPECT_EQ(text, "EXPRESS parse error:\n --> 3:7\n  |\n3 |   x : ;\n  |       ^---\n  |\n"
                    "  = expected KW_OPTIONAL or base_type");
    // A text that is not UTF-8 is refused, not read past its end.
    EXPECT_TRUE(std::holds_alternative<ExpressError>(parse_express_text("SCHEMA s; \xFF END_SCHEMA;")));
}

}  // namespace
}  // namespace morvalden
