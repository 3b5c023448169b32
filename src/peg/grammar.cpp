/*
 * Builds the tables that the parser interprets. Rules are declared first and given bodies later,
 * while the expression makers append to one array and return the index of the new entry. Child
 * lists and literal bytes live in two shared stores, and an expression keeps only a start and a
 * count into them. The makers accept ids unverified, so check() should run once the grammar is
 * complete, before parsing.
 */
#include "peg/grammar.h"

#include <utility>

#include "core/error.h"

namespace morvalden::peg {

RuleId Grammar::declare(std::string name, RuleKind kind)
{
    // The body stays empty until define(), so rules can call one another in a cycle. The id is the
    // index, so rules must not be reordered or removed.
    rules_.push_back(Rule{std::move(name), kind, std::nullopt});
    return static_cast<RuleId>(rules_.size() - 1);
}

void Grammar::define(RuleId rule, ExprId body)
{
    check_index(rule, rules_.size(), "grammar rule");
    check_index(body, exprs_.size(), "grammar expression");
    // A second define() for the same rule replaces its body.
    rules_[rule].body = body;
}

ExprId Grammar::add(Expr e)
{
    exprs_.push_back(e);
    return static_cast<ExprId>(exprs_.size() - 1);
}

ExprId Grammar::add_list(Op op, std::initializer_list<ExprId> items)
{
    // With 3 ids already stored, a sequence of two items gets a = 3 and b = 2 and owns entries 3
    // and 4.
    const auto start = static_cast<std::uint32_t>(lists_.size());
    lists_.insert(lists_.end(), items.begin(), items.end());
    return add({op, start, static_cast<std::uint32_t>(items.size())});
}

ExprId Grammar::add_text(Op op, std::string_view bytes)
{
    // An offset stays valid when the pool reallocates; a pointer would not.
    const auto start = static_cast<std::uint32_t>(pool_.size());
    pool_.append(bytes);
    return add({op, start, static_cast<std::uint32_t>(bytes.size())});
}

ExprId Grammar::literal(std::string_view bytes) { return add_text(Op::Literal, bytes); }
ExprId Grammar::literal_no_case(std::string_view bytes) { return add_text(Op::LiteralNoCase, bytes); }
ExprId Grammar::range(char32_t first, char32_t last) { return add({Op::Range, first, last}); }
ExprId Grammar::any() { return add({Op::Any, 0, 0}); }
ExprId Grammar::start_of_input() { return add({Op::StartOfInput, 0, 0}); }
ExprId Grammar::call(RuleId rule) { return add({Op::Call, rule, 0}); }
ExprId Grammar::sequence(std::initializer_list<ExprId> items) { return add_list(Op::Sequence, items); }
ExprId Grammar::choice(std::initializer_list<ExprId> items) { return add_list(Op::Choice, items); }
ExprId Grammar::optional(ExprId item) { return add({Op::Optional, item, 0}); }
ExprId Grammar::zero_or_more(ExprId item) { return add({Op::ZeroOrMore, item, 0}); }
ExprId Grammar::one_or_more(ExprId item) { return add({Op::OneOrMore, item, 0}); }
ExprId Grammar::not_ahead(ExprId item) { return add({Op::NotAhead, item, 0}); }

void Grammar::set_skip(RuleId whitespace, RuleId comment)
{
    check_index(whitespace, rules_.size(), "grammar rule");
    check_index(comment, rules_.size(), "grammar rule");
    // Both are set together: the parser tests only the whitespace rule before it uses the comment
    // rule.
    whitespace_ = whitespace;
    comment_ = comment;
}

const Rule& Grammar::rule(RuleId id) const
{
    check_index(id, rules_.size(), "grammar rule");
    return rules_[id];
}

std::optional<RuleId> Grammar::find_rule(std::string_view name) const noexcept
{
    // Names are not kept unique; the first rule declared under a name is the one found.
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (rules_[i].name == name) return static_cast<RuleId>(i);
    return std::nullopt;
}

void Grammar::check() const
{
    for (const Rule& r : rules_)
        if (!r.body) fail("grammar rule " + r.name + " has no body");
    for (const Expr& e : exprs_) {
        switch (e.op) {
        case Op::Call: check_index(e.a, rules_.size(), "grammar rule"); break;
        case Op::Sequence:
        case Op::Choice:
            // The end of a list may equal the size of the store, hence the + 1. The sum is taken
            // in 64 bits so it cannot wrap.
            check_index(std::uint64_t{e.a} + e.b, lists_.size() + 1, "grammar list");
            for (std::uint32_t i = 0; i < e.b; ++i) check_index(lists_[e.a + i], exprs_.size(), "grammar expression");
            break;
        case Op::Optional:
        case Op::ZeroOrMore:
        case Op::OneOrMore:
        case Op::NotAhead: check_index(e.a, exprs_.size(), "grammar expression"); break;
        default: break;
        }
    }
}

}  // namespace morvalden::peg
