/*
 * Recursive-descent parser that turns the tokens of lex_query into a Query: an expression tree
 * plus the compiled patterns its `~=` tests refer to by index. Control runs from parse_or through
 * parse_and and parse_not to parse_primary, which opens parentheses and relations or hands a
 * single test to parse_test. All of them share the cursor pos_, which only moves forward, and the
 * nesting count depth_. Errors are thrown as ParseFailure and turned into a return value in
 * parse_query.
 */
#include <utility>

#include "capi/utils/query/query.h"
#include "capi/utils/query/query_text.h"

namespace morvalden {
namespace {

// Ordered as the enumerators of QueryRelation: parse_primary casts the position of the matched
// word.
constexpr std::string_view kRelationWords[] = {"within", "child_of", "has", "has_child", "instance_of", "instanced_by"};

bool is_number_field(QueryNodeField f) noexcept
{
    return f == QueryNodeField::Index || f == QueryNodeField::Depth || f == QueryNodeField::Children;
}

bool is_boolean_field(QueryNodeField f) noexcept
{
    return f == QueryNodeField::Visible || f == QueryNodeField::Geometry || f == QueryNodeField::Instanced;
}

// A parse failure travels up as this exception and becomes the QueryError of
// parse_query; nothing else throws it.
struct ParseFailure {
    QueryError error;
};

class Parser {
public:
    Parser(std::string_view text, std::vector<QueryToken> tokens) : text_(text), tokens_(std::move(tokens)) {}

    Query run()
    {
        Query query;
        query.root = parse_or();
        // The grammar stops at the first token it has no use for, so `name == a b` ends up here
        // with `b` as the culprit.
        if (!at_end()) fail_here("unexpected trailing input");
        query.patterns = std::move(patterns_);
        return query;
    }

private:
    bool at_end() const noexcept { return pos_ >= tokens_.size(); }
    const QueryToken* current() const noexcept { return at_end() ? nullptr : &tokens_[pos_]; }
    bool current_is(QueryTokenKind kind) const noexcept { return !at_end() && tokens_[pos_].kind == kind; }
    // Only a Word can be a keyword. A quoted `"not"` is a String token, which is how a property
    // with such a name can be tested.
    bool current_is_word(std::string_view keyword) const noexcept
    {
        return current_is(QueryTokenKind::Word) && ascii_equal_ignoring_case(tokens_[pos_].text, keyword);
    }
    bool accept(QueryTokenKind kind)
    {
        if (!current_is(kind)) return false;
        ++pos_;
        return true;
    }
    bool accept_word(std::string_view keyword)
    {
        if (!current_is_word(keyword)) return false;
        ++pos_;
        return true;
    }

    [[noreturn]] void fail_at(std::string message, const QueryToken* token) const
    {
        // A null token stands for the end of the input and is reported as an empty span just
        // behind the text.
        if (token) throw ParseFailure{{std::move(message), token->offset, token->length}};
        throw ParseFailure{{std::move(message), text_.size(), 0}};
    }
    [[noreturn]] void fail_here(std::string message) const { fail_at(std::move(message), current()); }

    // Every level of parentheses, `not` and relations goes through here once the
    // token that opens it is consumed.
    class Level {
    public:
        // Bounds the recursion of the parser and the depth of the tree it builds. If this throws,
        // the destructor does not run and depth_ stays one too high; that has no effect, because a
        // ParseFailure always ends the parse.
        Level(Parser& p, const QueryToken& opener) : p_(p)
        {
            if (++p_.depth_ > kQueryMaxNesting)
                p_.fail_at("the filter nests too deeply: at most " + std::to_string(kQueryMaxNesting) +
                               " levels of parentheses, `not` and relations",
                           &opener);
        }
        ~Level() { --p_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& p_;
    };

    template <class Parse>
    QueryExpr expect_operand_after(std::string_view keyword, Parse parse)
    {
        // If the operand fails before consuming a token, nothing usable follows the keyword and
        // the message is replaced by one naming it, as for `a and`. Once a token was consumed, as
        // in `a and (`, the inner error is more exact and travels on unchanged.
        const std::size_t start = pos_;
        try {
            return (this->*parse)();
        } catch (const ParseFailure&) {
            if (pos_ != start) throw;
            fail_here("expected an expression after `" + std::string(keyword) + "`");
        }
    }

    // A lone operand is returned as it is, and a longer chain becomes one flat node: `a and b or
    // c` gives a QueryOr of two operands, the first a QueryAnd of a and b. Looping instead of
    // recursing means that long chains do not count as nesting.
    template <class Chain>
    QueryExpr parse_chain(std::string_view keyword, QueryExpr (Parser::*parse)())
    {
        QueryExpr first = (this->*parse)();
        if (!current_is_word(keyword)) return first;
        Chain chain;
        chain.operands.push_back(std::move(first));
        while (accept_word(keyword)) chain.operands.push_back(expect_operand_after(keyword, parse));
        return QueryExpr{std::move(chain)};
    }

    QueryExpr parse_or() { return parse_chain<QueryOr>("or", &Parser::parse_and); }
    QueryExpr parse_and() { return parse_chain<QueryAnd>("and", &Parser::parse_not); }

    // The operand is parsed by parse_not again, not by parse_and, so `not a and b` negates only a,
    // while `not x == 1` negates the whole comparison.
    QueryExpr parse_not()
    {
        if (!current_is_word("not")) return parse_primary();
        const Level level(*this, tokens_[pos_++]);
        return QueryExpr{QueryNot{expect_operand_after("not", &Parser::parse_not)}};
    }

    QueryExpr parse_primary()
    {
        if (current_is(QueryTokenKind::Open)) {
            const Level level(*this, tokens_[pos_++]);
            QueryExpr inner = parse_or();
            if (!accept(QueryTokenKind::Close)) fail_here("expected `)`");
            // Parentheses leave no node of their own; the grouping shows in the shape of the tree.
            return inner;
        }
        if (accept_word("true")) return QueryExpr{QueryConstant{true}};
        if (accept_word("false")) return QueryExpr{QueryConstant{false}};
        for (std::size_t r = 0; r < std::size(kRelationWords); ++r) {
            // A relation word always opens a relation here, and without a `(` it is an error. A
            // property called `has` is reached as `"has"` or `props.has`.
            if (!current_is_word(kRelationWords[r])) continue;
            const QueryToken& word = tokens_[pos_++];
            const Level level(*this, word);
            if (!accept(QueryTokenKind::Open)) fail_here("`" + word.text + "()` needs a `(`");
            if (accept(QueryTokenKind::Close))
                fail_here("`" + word.text + "()` needs an expression \u2014 `" + word.text +
                          "(true)` matches any node with one");
            QueryExpr operand = parse_or();
            if (!accept(QueryTokenKind::Close)) fail_here("expected `)`");
            return QueryExpr{QueryRelationTest{static_cast<QueryRelation>(r), std::move(operand)}};
        }
        return parse_test();
    }

    QueryField parse_field()
    {
        if (current_is(QueryTokenKind::Dot)) fail_here(kDotMessage);
        // `props.` skips the lookup of node fields: `props.name` is the property, plain `name` the
        // node field. Quoting does not have that effect, as `"name"` is still looked up below.
        if (accept_word("props")) {
            if (!accept(QueryTokenKind::Dot)) return QueryAnyProperty{};
            if (!current_is(QueryTokenKind::Word) && !current_is(QueryTokenKind::String))
                fail_here("expected a property name after `props.`");
            return QueryProperty{tokens_[pos_++].text};
        }
        if (!current_is(QueryTokenKind::Word) && !current_is(QueryTokenKind::String)) fail_here("expected a field name");
        const QueryToken& token = tokens_[pos_++];
        if (const std::optional<QueryNodeField> field = node_field_by_name(token.text)) return *field;
        return QueryProperty{token.text};
    }

    QueryExpr parse_test()
    {
        QueryField field = parse_field();
        // Catches an unquoted dotted name such as `Pset_WallCommon.LoadBearing`, whose first part
        // has just been read as the field.
        if (current_is(QueryTokenKind::Dot)) fail_here(kDotMessage);
        const QueryNodeField* node_field = std::get_if<QueryNodeField>(&field);
        const bool numeric = node_field && is_number_field(*node_field);
        const std::string number_message =
            numeric ? "`" + std::string(query_node_field_name(*node_field)) + "` is a number; compare it with a number"
                    : std::string();

        const QueryToken* next = current();
        // The range tests and the cast below rely on the enumerators: Equal to GreaterEqual stand
        // together in the order of QueryCompareOp, and Match comes after them.
        const bool is_operator = next && next->kind >= QueryTokenKind::Equal && next->kind <= QueryTokenKind::Match;
        if (std::holds_alternative<QueryAnyProperty>(field) && (is_operator || current_is_word("in")))
            fail_here(
                "`props` alone asks whether a node has any property; to compare one, name it, as in "
                "`props.Material == Steel`");

        // Stays in place when no operator follows: a bare property name, `props` alone or a
        // boolean node field such as `visible`. Other node fields are refused in the last branch.
        QueryPredicate predicate = QueryExists{};
        if (next && next->kind >= QueryTokenKind::Equal && next->kind <= QueryTokenKind::GreaterEqual) {
            ++pos_;
            // Remembered before parse_value moves the cursor, so that `depth == deep` is reported
            // at `deep`. It is not null when used, since parse_value throws at the end of the
            // input.
            const QueryToken* value_token = current();
            QueryValue value = parse_value();
            if (numeric && std::holds_alternative<std::string>(value)) fail_at(number_message, value_token);
            predicate = QueryCompare{static_cast<QueryCompareOp>(static_cast<int>(next->kind) -
                                                                 static_cast<int>(QueryTokenKind::Equal)),
                                     std::move(value)};
        } else if (accept_word("in")) {
            if (!accept(QueryTokenKind::Open)) fail_here("`in` needs a parenthesised list");
            QueryIn list;
            // At least one value is required, and one after each comma, so `in ()` and `in (1,)`
            // both fail with "expected a value".
            do {
                const QueryToken* value_token = current();
                list.values.push_back(parse_value());
                if (numeric && std::holds_alternative<std::string>(list.values.back()))
                    fail_at(number_message, value_token);
            } while (accept(QueryTokenKind::Comma));
            if (!accept(QueryTokenKind::Close)) fail_here("expected `)`");
            predicate = std::move(list);
        } else if (current_is(QueryTokenKind::Match)) {
            // Checked before the operator is consumed, so the error points at `~=` itself.
            if (numeric) fail_here(number_message);
            ++pos_;
            const QueryToken* value_token = current();
            QueryValue value = parse_value();
            // A bare word serves as a pattern too, as in `name ~= wall`; a number or an unquoted
            // `true` does not.
            const std::string* pattern = std::get_if<std::string>(&value);
            if (!pattern) fail_at("`~=` needs a pattern", value_token);
            auto compiled = QueryPattern::compile(*pattern);
            if (auto* problem = std::get_if<std::string>(&compiled))
                fail_at("invalid regular expression: " + *problem, value_token);
            patterns_.push_back(std::move(std::get<QueryPattern>(compiled)));
            // The index of the pattern just added. It stays valid because patterns_ only grows and
            // run() moves it whole into the query.
            predicate = QueryMatch{patterns_.size() - 1};
        } else if (node_field && !is_boolean_field(*node_field)) {
            fail_here("this node field is always present and is not a boolean \u2014 compare it, as in `class == ON_Brep`");
        }
        return QueryExpr{QueryTest{std::move(field), std::move(predicate)}};
    }

    QueryValue parse_value()
    {
        const QueryToken* token = current();
        if (!token) fail_here("expected a value");
        switch (token->kind) {
        case QueryTokenKind::Number: ++pos_; return token->number;
        case QueryTokenKind::String: ++pos_; return token->text;
        case QueryTokenKind::Word:
            ++pos_;
            // Only unquoted words become booleans; `"true"` in quotes is a String token and stays
            // text.
            if (ascii_equal_ignoring_case(token->text, "true")) return true;
            if (ascii_equal_ignoring_case(token->text, "false")) return false;
            return token->text;
        default: fail_here("expected a value");
        }
    }

    static constexpr const char* kDotMessage =
        "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"`";

    std::string_view text_;
    std::vector<QueryToken> tokens_;
    // The next token not yet consumed. tokens_ is never changed during the parse, so references
    // into it outlive the moves of this cursor.
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::vector<QueryPattern> patterns_;
};

}  // namespace

std::variant<Query, QueryError> parse_query(std::string_view text)
{
    auto lexed = lex_query(text);
    if (auto* error = std::get_if<QueryError>(&lexed)) return std::move(*error);
    // Only ParseFailure is turned into a result; other exceptions, such as a failed allocation,
    // pass through to the caller.
    try {
        return Parser(text, std::move(std::get<std::vector<QueryToken>>(lexed))).run();
    } catch (ParseFailure& failure) {
        return std::move(failure.error);
    }
}

}  // namespace morvalden
