// The XEXP blob: the worked example byte for byte, every refusal with its
// message, and a round trip that keeps every declaration.

#include <gtest/gtest.h>

#include "express/declaration_builder.h"
#include "express/schema_blob.h"

namespace morvalden {
namespace {

using Bytes = std::vector<std::uint8_t>;

// After the magic and version 1 come three length-prefixed strings, s, e and a, then a count of
// one schema at offset 12. That schema has name index 0, no version string, no types and one
// entity: name index 1, no supertypes, one attribute with name index 2, optional flag 1 and type
// tag 0, Integer. The refusals below patch offsets 20 to 22, so a change to this layout must move
// them too.
const Bytes kExample = {0x58, 0x45, 0x58, 0x50, 0x01, 0x03, 0x01, 0x73, 0x01, 0x65, 0x01, 0x61,
                        0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x02, 0x01, 0x00};

// A blob that reads without error gives "decoded", so accepted and refused blobs fit one table of
// expected texts.
std::string message_of(const Bytes& blob)
{
    auto read = read_schema_blob(blob);
    return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "decoded";
}

Bytes with(Bytes blob, std::size_t at, std::uint8_t value)
{
    blob.at(at) = value;
    return blob;
}

TEST(SchemaBlob, WorkedExampleRoundTrips)
{
    SchemaDecl s{"s", std::nullopt, {}, {}};
    s.entities.push_back({"e", {}, {{"a", DataType{SimpleType::Integer}, true}}});
    const std::vector<SchemaDecl> decls{s};
    // A round trip alone would still pass if writer and reader changed the layout together, so the
    // written bytes are pinned as well.
    EXPECT_EQ(write_schema_blob(decls), kExample);
    auto read = read_schema_blob(kExample);
    ASSERT_TRUE(std::holds_alternative<std::vector<SchemaDecl>>(read)) << std::get<std::string>(read);
    EXPECT_EQ(std::get<std::vector<SchemaDecl>>(read), decls);
}

TEST(SchemaBlob, Refusals)
{
    Bytes trailing = kExample;
    trailing.push_back(0);
    Bytes bad_string = {'X', 'E', 'X', 'P', 1, 1, 1, 0xFF, 0};
    // Ten continuation bytes; a count of 2^63 + 1 strings with none present.
    Bytes long_varint = {'X', 'E', 'X', 'P', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    Bytes huge_count = {'X', 'E', 'X', 'P', 1, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    // Nine 0xFF bytes and 0x01 make a string length of 2^64 - 1, which would wrap if simply added
    // to a read position.
    Bytes huge_length = {'X', 'E', 'X', 'P', 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // String indexes count from 0, so index 3 is the first past a table of 3. A schema's version
    // is stored as its string index plus one, 0 meaning none, which is why a 2 there is reported
    // as string 1 of 1. Type tag 9 opens an aggregate, and the byte after it is the aggregate
    // kind.
    const struct {
        Bytes blob;
        const char* message;
    } cases[] = {
        {{'X', 'E', 'X'}, "truncated"},
        {{'X', 'E', 'X', 'Q'}, "not an EXPRESS schema blob"},
        {{'X', 'E', 'X', 'P'}, "truncated"},
        {{'X', 'E', 'X', 'P', 2}, "schema blob version 2, this build reads 1"},
        {{'X', 'E', 'X', 'P', 1, 0, 0}, "decoded"},
        {trailing, "1 trailing bytes"},
        {with(kExample, 22, 10), "data type tag 10"},
        {with(kExample, 20, 3), "string 3 of 3"},
        {with(kExample, 21, 2), "optional flag 2"},
        {{'X', 'E', 'X', 'P', 1, 1, 1, 't', 1, 0, 0, 1, 0, 3}, "type kind tag 3"},
        {{'X', 'E', 'X', 'P', 1, 1, 1, 't', 1, 0, 0, 1, 0, 2, 9, 4}, "aggregate kind tag 4"},
        {{'X', 'E', 'X', 'P', 1, 1, 1, 't', 1, 0, 2, 0, 0}, "string 1 of 1"},
        {Bytes(kExample.begin(), kExample.end() - 1), "truncated"},
        {long_varint, "varint too long"},
        {huge_count, "truncated"},
        {huge_length, "truncated"},
        {{'X', 'E', 'X', 'P', 1, 0x80}, "truncated"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.blob), c.message) << testing::PrintToString(c.blob);
    // 0xFF cannot occur in UTF-8. Only the prefix is compared, leaving the detail after it free to
    // change.
    EXPECT_TRUE(message_of(bad_string).starts_with("string table: ")) << message_of(bad_string);
    // A bad string is reported before the table runs out of bytes after it.
    const Bytes bad_then_truncated = {'X', 'E', 'X', 'P', 1, 2, 1, 0xFF, 5};
    EXPECT_TRUE(message_of(bad_then_truncated).starts_with("string table: ")) << message_of(bad_then_truncated);
    auto wrapped = schema_from_blob(Bytes{'X', 'E', 'X'});
    ASSERT_TRUE(std::holds_alternative<ExpressError>(wrapped));
    EXPECT_EQ(display_text(std::get<ExpressError>(wrapped)), "EXPRESS schema blob: truncated");
}

TEST(SchemaBlob, VarintsUseTheLowBitOfTheTenthByte)
{
    // A schema count of 2^63 decodes (then runs out of bytes), one of 2^63 + 2^7
    // ignores the tenth byte's upper bits: both read as counts, not as "too long".
    const Bytes top = {'X', 'E', 'X', 'P', 1, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    EXPECT_EQ(message_of(top), "truncated");
    // 0x7E has no continuation bit, so it ends the varint; its bits 1 to 6 would stand for 2^64
    // and up, which 64 bits cannot hold.
    const Bytes ignored = {'X', 'E', 'X', 'P', 1, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E};
    EXPECT_EQ(message_of(ignored), "decoded");  // 0x7E has bit 0 clear: a count of 0
}

TEST(SchemaBlob, TextToBlobKeepsEveryDeclaration)
{
    // f and g are not declared in schema s, so supertype names must survive as plain names, not as
    // links to entities.
    auto parsed = parse_express_text(
        "SCHEMA s '{ v 1 }'; TYPE t = SELECT (e, u); END_TYPE; TYPE u = LIST [1:?] OF SET OF e; END_TYPE;\n"
        "TYPE k = ENUMERATION OF (x, y); END_TYPE;\n"
        "ENTITY e SUBTYPE OF (f, g); a : OPTIONAL ARRAY [1:2] OF t; b : BINARY; END_ENTITY; END_SCHEMA;\n"
        "SCHEMA s2; ENTITY f; END_ENTITY; END_SCHEMA;");
    ASSERT_TRUE(std::holds_alternative<std::vector<SchemaDecl>>(parsed));
    const auto& decls = std::get<std::vector<SchemaDecl>>(parsed);
    auto read = read_schema_blob(write_schema_blob(decls));
    ASSERT_TRUE(std::holds_alternative<std::vector<SchemaDecl>>(read)) << std::get<std::string>(read);
    EXPECT_EQ(std::get<std::vector<SchemaDecl>>(read), decls);
}

TEST(SchemaBlob, DeepAggregatesAreRefused)
{
    Bytes blob = {'X', 'E', 'X', 'P', 1, 1, 1, 't', 1, 0, 0, 1, 0, 2};  // schema t, one type t, kind Defined
    // Each pair, tag 9 and kind 0, nests one aggregate deeper. The blob is otherwise complete, so
    // depth is the sole ground for refusal; a reader recursing once per level without a limit
    // could exhaust the stack.
    for (unsigned i = 0; i < 100000; ++i) {
        blob.push_back(9);
        blob.push_back(0);
    }
    blob.push_back(0);
    blob.push_back(0);  // no entities
    EXPECT_EQ(message_of(blob), "data type nesting deeper than 64");
}

}  // namespace
}  // namespace morvalden
