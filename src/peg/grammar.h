#pragma once
// A parsing-expression grammar held as tables: rules by number, each with its
// kind and the expression it matches, expressions in one flat array that refer
// to each other by index. Grammars are built once in code (the EXPRESS grammar,
// later the OpenSCAD one) and then run by the interpreter of peg/parser.h; no
// code is generated.
//
// The rule numbers are the order in which rules were declared; the failure
// report lists rule names in that order.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvalden::peg {

using RuleId = std::uint32_t;
using ExprId = std::uint32_t;

enum class RuleKind : std::uint8_t {
    Normal,        // makes a node; the implicit skip runs between its elements
    Atomic,        // makes a leaf node; no skip and no nodes inside it
    Silent,        // makes no node of its own; its callers get what it makes
    SilentAtomic,  // no node, matched as if atomic (white space, comments)
};

enum class Op : std::uint8_t {
    Literal,         // bytes, exactly
    LiteralNoCase,   // bytes, ASCII letters in either case
    Range,           // one character whose code point lies in [a, b]
    Any,             // one character
    StartOfInput,
    Call,            // rule a
    Sequence,        // list [a, a + b)
    Choice,          // list [a, a + b), first match wins
    Optional,        // expression a
    ZeroOrMore,
    OneOrMore,
    NotAhead,        // succeeds, consuming nothing, when a does not match
};

struct Expr {
    Op op = Op::Any;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

struct Rule {
    std::string name;
    RuleKind kind = RuleKind::Normal;
    std::optional<ExprId> body;
};

class Grammar {
public:
    RuleId declare(std::string name, RuleKind kind);
    void define(RuleId rule, ExprId body);

    ExprId literal(std::string_view bytes);
    ExprId literal_no_case(std::string_view bytes);
    ExprId range(char32_t first, char32_t last);
    ExprId any();
    ExprId start_of_input();
    ExprId call(RuleId rule);
    ExprId sequence(std::initializer_list<ExprId> items);
    ExprId choice(std::initializer_list<ExprId> items);
    ExprId optional(ExprId item);
    ExprId zero_or_more(ExprId item);
    ExprId one_or_more(ExprId item);
    ExprId not_ahead(ExprId item);

    // The rules the implicit skip runs between elements of normal rules:
    // whitespace* (comment whitespace*)*.
    void set_skip(RuleId whitespace, RuleId comment);

    // Throws InternalError when a declared rule has no body or an expression
    // refers to a rule or expression that does not exist.
    void check() const;

    const std::vector<Rule>& rules() const noexcept { return rules_; }
    const Rule& rule(RuleId id) const;
    const Expr& expr(ExprId id) const noexcept { return exprs_[id]; }
    ExprId list_item(std::uint32_t at) const noexcept { return lists_[at]; }
    std::string_view literal_text(const Expr& e) const noexcept { return std::string_view(pool_).substr(e.a, e.b); }
    std::optional<RuleId> whitespace_rule() const noexcept { return whitespace_; }
    std::optional<RuleId> comment_rule() const noexcept { return comment_; }
    std::optional<RuleId> find_rule(std::string_view name) const noexcept;

private:
    ExprId add(Expr e);
    ExprId add_list(Op op, std::initializer_list<ExprId> items);
    ExprId add_text(Op op, std::string_view bytes);

    std::vector<Rule> rules_;
    std::vector<Expr> exprs_;
    std::vector<ExprId> lists_;
    std::string pool_;
    std::optional<RuleId> whitespace_;
    std::optional<RuleId> comment_;
};

}  // namespace morvalden::peg
