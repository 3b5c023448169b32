#pragma once
// The node query language: a one-line filter such as
//     class == IfcWall and not visible
//     props.Material in (Steel, 'Stainless Steel')
//     within(class == IfcBuildingStorey and name == Level1)
// parsed into an expression tree with the patterns it uses compiled once.
//
// Chains of `or` and of `and` are kept as one node with all their operands in
// order (the same grouping to the left, evaluated left to right), so that a
// host's filter of thousands of alternatives is not a tree thousands of levels
// deep. Parentheses, `not` and relations nest at most kQueryMaxNesting levels,
// which bounds the recursion of parsing and evaluating alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capi/utils/query/query_pattern.h"
#include "core/boxed.h"

namespace morvalden {

inline constexpr std::size_t kQueryMaxNesting = 64;

enum class QueryTokenKind : std::uint8_t {
    Word,
    String,
    Number,
    Equal,         // ==
    NotEqual,      // !=
    Less,          // <
    LessEqual,     // <=
    Greater,       // >
    GreaterEqual,  // >=
    Match,         // ~=
    Open,          // (
    Close,         // )
    Comma,         // ,
    Dot,           // .
};

struct QueryToken {
    QueryTokenKind kind = QueryTokenKind::Word;
    std::string text;     // Word and String: the letters as written (a string without its quotes and escapes)
    double number = 0.0;  // Number
    std::size_t offset = 0;
    std::size_t length = 0;

    friend bool operator==(const QueryToken&, const QueryToken&) = default;
};

struct QueryError {
    std::string message;
    std::size_t offset = 0;  // the text's length when the error is at its end
    std::size_t length = 0;

    friend bool operator==(const QueryError&, const QueryError&) = default;
};

// "{message} (at byte {offset})": what the host sees.
std::string query_error_text(const QueryError& error);

// Number, Bool, Text.
using QueryValue = std::variant<double, bool, std::string>;

enum class QueryNodeField : std::uint8_t { Class, Name, Id, Visible, Geometry, Index, Depth, Children, Instanced };

struct QueryProperty {
    std::string name;  // as written; matched ignoring letter case
    friend bool operator==(const QueryProperty&, const QueryProperty&) = default;
};
struct QueryAnyProperty {
    friend bool operator==(const QueryAnyProperty&, const QueryAnyProperty&) = default;
};
using QueryField = std::variant<QueryNodeField, QueryProperty, QueryAnyProperty>;

enum class QueryCompareOp : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct QueryExists {
    friend bool operator==(const QueryExists&, const QueryExists&) = default;
};
struct QueryCompare {
    QueryCompareOp op = QueryCompareOp::Equal;
    QueryValue value;
    friend bool operator==(const QueryCompare&, const QueryCompare&) = default;
};
struct QueryIn {
    std::vector<QueryValue> values;
    friend bool operator==(const QueryIn&, const QueryIn&) = default;
};
struct QueryMatch {
    std::size_t pattern = 0;  // position in Query::patterns
    friend bool operator==(const QueryMatch&, const QueryMatch&) = default;
};
using QueryPredicate = std::variant<QueryExists, QueryCompare, QueryIn, QueryMatch>;

enum class QueryRelation : std::uint8_t { Within, ChildOf, Has, HasChild, InstanceOf, InstancedBy };

struct QueryExpr;

struct QueryOr {
    std::vector<QueryExpr> operands;  // at least two, in the order written
    friend bool operator==(const QueryOr&, const QueryOr&) = default;
};
struct QueryAnd {
    std::vector<QueryExpr> operands;  // at least two, in the order written
    friend bool operator==(const QueryAnd&, const QueryAnd&) = default;
};
struct QueryNot {
    Boxed<QueryExpr> operand;
    friend bool operator==(const QueryNot&, const QueryNot&) = default;
};
struct QueryConstant {
    bool value = false;
    friend bool operator==(const QueryConstant&, const QueryConstant&) = default;
};
struct QueryRelationTest {
    QueryRelation relation = QueryRelation::Within;
    Boxed<QueryExpr> operand;
    friend bool operator==(const QueryRelationTest&, const QueryRelationTest&) = default;
};
struct QueryTest {
    QueryField field;
    QueryPredicate predicate;
    friend bool operator==(const QueryTest&, const QueryTest&) = default;
};

struct QueryExpr {
    std::variant<QueryOr, QueryAnd, QueryNot, QueryConstant, QueryRelationTest, QueryTest> node;
    friend bool operator==(const QueryExpr&, const QueryExpr&) = default;
};

struct Query {
    QueryExpr root;
    std::vector<QueryPattern> patterns;  // in the order the parser met them
    friend bool operator==(const Query&, const Query&) = default;
};

// The canonical name of a node field ("class", ..., "instanced").
std::string_view query_node_field_name(QueryNodeField field) noexcept;

// The node field a text names (ASCII letter case ignored), if any.
std::optional<QueryNodeField> node_field_by_name(std::string_view text) noexcept;

// Cuts the whole text into tokens; the first error stops.
std::variant<std::vector<QueryToken>, QueryError> lex_query(std::string_view text);

// Tokens, then the grammar; the first error stops, and every token must be used.
std::variant<Query, QueryError> parse_query(std::string_view text);

}  // namespace morvalden
