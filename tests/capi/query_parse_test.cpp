/*
 * Checks the filter parser from three sides: the exact text and byte position of its errors, the
 * expression tree it builds, and the tokens its lexer yields. The error tests turn a parse result
 * into one string and compare it with the full expected message. The tree tests build the expected
 * tree with small helpers and compare it with the parsed root by value. Regular expressions sit
 * outside the tree, in a list on the query that match nodes index into, so they are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "capi/utils/query/query.h"

namespace morvalden {
namespace {

// Success comes back as the text "(parsed)", so one string comparison covers both outcomes and an
// unexpected success shows up as a readable mismatch.
std::string parse_error(const std::string& filter)
{
    auto parsed = parse_query(filter);
    if (auto* error = std::get_if<QueryError>(&parsed)) return query_error_text(*error);
    return "(parsed)";
}

// A parse error is recorded as a non-fatal failure and a default expression is returned, so a
// table loop goes on to its next row. The error text is added to the failure message because the
// tree comparison alone would not show it.
QueryExpr parsed_root(const std::string& filter)
{
    auto parsed = parse_query(filter);
    if (auto* error = std::get_if<QueryError>(&parsed)) ADD_FAILURE() << filter << ": " << query_error_text(*error);
    return std::holds_alternative<Query>(parsed) ? std::get<Query>(parsed).root : QueryExpr{};
}

// Without a predicate this stands for a bare name such as `a`, which the parser turns into an
// existence test.
QueryExpr property(std::string name, QueryPredicate p = QueryExists{})
{
    return QueryExpr{QueryTest{QueryProperty{std::move(name)}, std::move(p)}};
}
QueryExpr node(QueryNodeField f, QueryPredicate p = QueryExists{}) { return QueryExpr{QueryTest{f, std::move(p)}}; }
QueryPredicate equals(QueryValue v) { return QueryCompare{QueryCompareOp::Equal, std::move(v)}; }

TEST(QueryParse, ErrorMessagesAndPositions)
{
    // Positions are zero-based byte offsets, not character counts: in `name == Grüß` the ü is the
    // third letter of the value but sits at byte 10, after 8 bytes of prefix and two letters. A
    // message about something missing at the end gives the filter's length, so five bytes of white
    // space report byte 5. Otherwise the position is that of the offending token: `props.` reports
    // 6, its end, while `props. == 1` reports 7, where the operator stands.
    const struct {
        std::string filter;
        std::string error;
    } cases[] = {
        {"", "expected a field name (at byte 0)"},
        {" \t\r\n\f", "expected a field name (at byte 5)"},
        {"\v", "unexpected character `\v` \u2014 quote it if it belongs to a name (at byte 0)"},
        {"class = Wall", "unknown operator `=` \u2014 equality is `==` (at byte 6)"},
        {"!visible", "unknown operator `!` \u2014 negation is `not` (at byte 0)"},
        {"name ~ x", "unknown operator `~` \u2014 a regex match is `~=` (at byte 5)"},
        {"name == 'abc", "unterminated string (at byte 8)"},
        {"name == \"a\\\"", "unterminated string (at byte 8)"},
        {"x == - 3", "unexpected character `-` \u2014 quote it if it belongs to a name (at byte 5)"},
        {"name == Gr\xC3\xBC\xC3\x9F", "unexpected character `\xC3\xBC` \u2014 quote it if it belongs to a name (at byte 10)"},
        {"name == \xFF", "unexpected character `\xEF\xBF\xBD` \u2014 quote it if it belongs to a name (at byte 8)"},
        {"x == 1.2.3", "not a number (at byte 5)"},
        {"x == 3e5", "unexpected trailing input (at byte 6)"},
        {"3e5", "expected a field name (at byte 0)"},
        {"a or", "expected an expression after `or` (at byte 4)"},
        {"a and", "expected an expression after `and` (at byte 5)"},
        {"a AND )", "expected an expression after `and` (at byte 6)"},
        {"not", "expected an expression after `not` (at byte 3)"},
        {"not not ==", "expected an expression after `not` (at byte 8)"},
        {"a and (b", "expected `)` (at byte 8)"},
        {"(a", "expected `)` (at byte 2)"},
        {")", "expected a field name (at byte 0)"},
        {"== 1", "expected a field name (at byte 0)"},
        {"within class == x", "`within()` needs a `(` (at byte 7)"},
        {"has == 1", "`has()` needs a `(` (at byte 4)"},
        {"has_child()", "`has_child()` needs an expression \u2014 `has_child(true)` matches any node with one (at byte 11)"},
        {"Instance_Of() or x",
         "`Instance_Of()` needs an expression \u2014 `Instance_Of(true)` matches any node with one (at byte 14)"},
        {"within(a", "expected `)` (at byte 8)"},
        {"props.", "expected a property name after `props.` (at byte 6)"},
        {"props. == 1", "expected a property name after `props.` (at byte 7)"},
        {"props == 1",
         "`props` alone asks whether a node has any property; to compare one, name it, as in `props.Material == Steel` "
         "(at byte 6)"},
        {"PROPS in (a)",
         "`props` alone asks whether a node has any property; to compare one, name it, as in `props.Material == Steel` "
         "(at byte 6)"},
        {"props ~= a",
         "`props` alone asks whether a node has any property; to compare one, name it, as in `props.Material == Steel` "
         "(at byte 6)"},
        {"depth == '2'", "`depth` is a number; compare it with a number (at byte 9)"},
        {"Index ~= 1", "`index` is a number; compare it with a number (at byte 6)"},
        {"children in (1, x)", "`children` is a number; compare it with a number (at byte 16)"},
        {"x in a", "`in` needs a parenthesised list (at byte 5)"},
        {"name ~= 5", "`~=` needs a pattern (at byte 8)"},
        {"name ~= false", "`~=` needs a pattern (at byte 8)"},
        {"Pset.LoadBearing",
         "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"` (at byte 4)"},
        {".x", "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"` (at byte 0)"},
        {"props.a.b == 1",
         "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"` (at byte 7)"},
        {"class",
         "this node field is always present and is not a boolean \u2014 compare it, as in `class == ON_Brep` (at byte 5)"},
        {"name and visible",
         "this node field is always present and is not a boolean \u2014 compare it, as in `class == ON_Brep` (at byte 5)"},
        {"x in (1, 2,)", "expected a value (at byte 11)"},
        {"x in ()", "expected a value (at byte 6)"},
        {"x in (1 2)", "expected `)` (at byte 8)"},
        {"x ==", "expected a value (at byte 4)"},
        {"x == (", "expected a value (at byte 5)"},
        {"true == x", "unexpected trailing input (at byte 5)"},
        {"a b", "unexpected trailing input (at byte 2)"},
    };
    // A non-fatal check, so one wrong message does not hide the rows after it; the filter is
    // printed to identify the row.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.filter), c.error) << c.filter;

    // The matcher's own message follows the fixed prefix, at the pattern.
    const std::string bad_pattern = parse_error("name ~= '('");
    // The middle of this message comes from the regular expression library and may differ between
    // platforms, so only the prefix and the position are fixed.
    EXPECT_TRUE(bad_pattern.starts_with("invalid regular expression: ")) << bad_pattern;
    EXPECT_TRUE(bad_pattern.ends_with(" (at byte 8)")) << bad_pattern;
    // The comparison string is the message with nothing between prefix and position, hence its two
    // spaces. Being longer than that proves the library's own text was included.
    EXPECT_GT(bad_pattern.size(), std::string("invalid regular expression:  (at byte 8)").size());
}

TEST(QueryParse, NestingIsBounded)
{
    // Exactly kQueryMaxNesting pairs of parentheses must still parse; the checks below go one
    // level beyond.
    std::string deep;
    for (std::size_t i = 0; i < kQueryMaxNesting; ++i) deep += "(";
    deep += "visible";
    for (std::size_t i = 0; i < kQueryMaxNesting; ++i) deep += ")";
    EXPECT_EQ(parse_error(deep), "(parsed)");
    const std::string limit =
        "the filter nests too deeply: at most " + std::to_string(kQueryMaxNesting) + " levels of parentheses, `not` and relations";
    // One more pair makes the last opening parenthesis number kQueryMaxNesting + 1. Counting bytes
    // from zero, it stands at byte kQueryMaxNesting, which is where the error points.
    EXPECT_EQ(parse_error("(" + deep + ")"), limit + " (at byte " + std::to_string(kQueryMaxNesting) + ")");

    // The loop runs one time more than the limit. Each `not ` takes 4 bytes, so the first one too
    // many starts at byte 4 * kQueryMaxNesting.
    std::string nots;
    for (std::size_t i = 0; i <= kQueryMaxNesting; ++i) nots += "not ";
    EXPECT_EQ(parse_error(nots + "visible"), limit + " (at byte " + std::to_string(4 * kQueryMaxNesting) + ")");
    // `has(` is also 4 bytes long, which gives the same position. None of these parentheses is
    // closed, so the test also shows that the depth error is reported before the missing `)`.
    std::string relations;
    for (std::size_t i = 0; i <= kQueryMaxNesting; ++i) relations += "has(";
    EXPECT_EQ(parse_error(relations + "visible"), limit + " (at byte " + std::to_string(4 * kQueryMaxNesting) + ")");
    // A long filter of the same shape fails the same way, without deep recursion.
    EXPECT_EQ(parse_error(std::string(1 << 16, '(')), limit + " (at byte " + std::to_string(kQueryMaxNesting) + ")");

    // Long chains are not nesting: one node holds all their operands.
    std::string names = "name == n0";
    // The first name plus 4999 more gives the 5000 operands expected below.
    for (int i = 1; i < 5000; ++i) names += " or name == n" + std::to_string(i);
    const QueryExpr root = parsed_root(names);
    // Fatal on purpose: std::get on the wrong alternative would throw instead of giving a clear
    // failure.
    ASSERT_TRUE(std::holds_alternative<QueryOr>(root.node));
    EXPECT_EQ(std::get<QueryOr>(root.node).operands.size(), 5000u);
}

TEST(QueryParse, GrammarAndTrees)
{
    // These three existence tests are copied into the expected trees, which keeps the rows about
    // grouping short.
    const QueryExpr a = property("a"), b = property("b"), c = property("c");
    // The first rows fix the grouping: `not` binds tighter than `and`, and `and` tighter than
    // `or`. A chain of one operator becomes a single node, but parentheses are kept, so `(a or b)
    // or c` is an Or of two operands whose first is another Or. Later rows cover names: `'class'`
    // in quotes is still the node field, and only `props.class` reaches a property of that name.
    // Keywords such as `and` or `in` serve as property names where a name is expected. In strings,
    // a backslash before `b` stays, while `\\` and `\"` lose one backslash. A number too large for
    // a double becomes infinity.
    const struct {
        std::string filter;
        QueryExpr tree;
    } cases[] = {
        {"a or b and c", QueryExpr{QueryOr{{a, QueryExpr{QueryAnd{{b, c}}}}}}},
        {"not a and b", QueryExpr{QueryAnd{{QueryExpr{QueryNot{a}}, b}}}},
        {"a or b or c", QueryExpr{QueryOr{{a, b, c}}}},
        {"(a or b) or c", QueryExpr{QueryOr{{QueryExpr{QueryOr{{a, b}}}, c}}}},
        {"TRUE", QueryExpr{QueryConstant{true}}},
        {"false", QueryExpr{QueryConstant{false}}},
        {"NOT Visible AND Class == x",
         QueryExpr{QueryAnd{{QueryExpr{QueryNot{node(QueryNodeField::Visible)}}, node(QueryNodeField::Class, equals("x"))}}}},
        {"name == 'it\\'s'", node(QueryNodeField::Name, equals("it's"))},
        {"name == \"a\\b\\\\c\\\"\"", node(QueryNodeField::Name, equals("a\\b\\c\""))},
        {"name == 'Gr\xC3\xBC\xC3\x9F'", node(QueryNodeField::Name, equals("Gr\xC3\xBC\xC3\x9F"))},
        {"x == -3", property("x", equals(-3.0))},
        {"x >= 1.", property("x", QueryCompare{QueryCompareOp::GreaterEqual, 1.0})},
        {"x < 007.50", property("x", QueryCompare{QueryCompareOp::Less, 7.5})},
        {"x != TRUE", property("x", QueryCompare{QueryCompareOp::NotEqual, true})},
        {"x <= word", property("x", QueryCompare{QueryCompareOp::LessEqual, std::string("word")})},
        {"x > 1" + std::string(400, '0'), property("x", QueryCompare{QueryCompareOp::Greater, INFINITY})},
        {"props", QueryExpr{QueryTest{QueryAnyProperty{}, QueryExists{}}}},
        {"Material == Steel", property("Material", equals("Steel"))},
        {"props.Material == Steel", property("Material", equals("Steel"))},
        {"props.'Pset.Load Bearing'", property("Pset.Load Bearing")},
        {"props.class", property("class")},
        {"'class' == x", node(QueryNodeField::Class, equals("x"))},
        {"\"has\" == 1", property("has", equals(1.0))},
        {"props.has == 1", property("has", equals(1.0))},
        {"and == 3", property("and", equals(3.0))},
        {"in in (or)", property("in", QueryIn{{std::string("or")}})},
        {"visible == 1", node(QueryNodeField::Visible, equals(1.0))},
        {"depth == true", node(QueryNodeField::Depth, equals(true))},
        {"x in (1, 'two', three, TRUE)", property("x", QueryIn{{1.0, std::string("two"), std::string("three"), true}})},
        {"name ~= '^b'", node(QueryNodeField::Name, QueryMatch{0})},
        {"within(has_child(a)) or instanced_by(true)",
         QueryExpr{QueryOr{{QueryExpr{QueryRelationTest{QueryRelation::Within,
                                                        QueryExpr{QueryRelationTest{QueryRelation::HasChild, a}}}},
                            QueryExpr{QueryRelationTest{QueryRelation::InstancedBy, QueryExpr{QueryConstant{true}}}}}}}},
    };
    // Trees are compared by value, and a mismatch prints the filter rather than the two trees.
    for (const auto& k : cases) EXPECT_TRUE(parsed_root(k.filter) == k.tree) << k.filter;

    // Three patterns in one filter show that they are numbered from left to right, whatever field
    // each belongs to.
    auto parsed = parse_query("name ~= 'a' or id ~= b or class ~= \"[c]\"");
    ASSERT_TRUE(std::holds_alternative<Query>(parsed));
    const Query& q = std::get<Query>(parsed);
    // Must hold before the third pattern is read below.
    ASSERT_EQ(q.patterns.size(), 3u);
    EXPECT_EQ(q.patterns[2].source(), "[c]");
    // The match nodes carry only the indices 0, 1 and 2, so a root is meaningful only together
    // with the pattern list of its own query.
    EXPECT_TRUE(q.root == (QueryExpr{QueryOr{{node(QueryNodeField::Name, QueryMatch{0}), node(QueryNodeField::Id, QueryMatch{1}),
                                               node(QueryNodeField::Class, QueryMatch{2})}}}));
}

TEST(QueryParse, Tokens)
{
    // Packs tokens together without spaces where the lexer must split them itself: `<=` follows a
    // closing quote and is followed directly by a negative number.
    auto lexed = lex_query("props.'a b'<=-2.5 ~= \"x\"");
    ASSERT_TRUE(std::holds_alternative<std::vector<QueryToken>>(lexed));
    // The last two values are the byte offset and the length in the source. A string's length
    // includes its quotes although its text does not: `'a b'` starts at 6 and takes 5 bytes, so
    // `<=` starts at 11. The minus sign belongs to the number, giving -2.5 at byte 13 with length
    // 4. Operators and numbers leave the text empty.
    const std::vector<QueryToken> expected = {
        {QueryTokenKind::Word, "props", 0.0, 0, 5},      {QueryTokenKind::Dot, "", 0.0, 5, 1},
        {QueryTokenKind::String, "a b", 0.0, 6, 5},      {QueryTokenKind::LessEqual, "", 0.0, 11, 2},
        {QueryTokenKind::Number, "", -2.5, 13, 4},       {QueryTokenKind::Match, "", 0.0, 18, 2},
        {QueryTokenKind::String, "x", 0.0, 21, 3},
    };
    EXPECT_EQ(std::get<std::vector<QueryToken>>(lexed), expected);
}

}  // namespace
}  // namespace morvalden
