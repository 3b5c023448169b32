#pragma once
// Runs a grammar (peg/grammar.h) over a UTF-8 text.
//
// Matching: sequences in order, ordered choice that never revisits a matched
// alternative, greedy possessive repetition, negative lookahead. In a normal
// rule that is not matched from inside an atomic one, the grammar's skip rules
// run between consecutive elements and before every further repetition; the
// skip before a repetition that then fails is given back, the skip before an
// element that matched nothing is kept.
//
// Failure: the farthest position at which a rule, tried outside atomic rules,
// failed (outside a negative lookahead: expected) or matched (inside one:
// unexpected). A rule whose run left exactly one record at its own position
// defers to that record; otherwise it replaces the records made under it there.
//
// Depth: every rule call nests one level; past kMaxRuleDepth levels the parse
// fails with "call limit reached" at the position it had reached, so that deep
// nesting in a hostile text costs no more stack than a bounded amount.
//
// Work: matching backtracks without memoising, so a hostile text (a run of
// declarations that never close) can make it retry the same rules a number of
// times exponential in its length. Real schema texts take under 4 rule calls
// per byte; past kRuleCallsPerByte per byte (and at least kMinRuleCalls) the
// parse also fails with "call limit reached", so any text ends in bounded time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "peg/grammar.h"
#include "peg/parse_tree.h"

namespace morvalden::peg {

// Real schema texts nest a few dozen rule levels; 256 keeps the stack a parse
// can use near 100 KB, also on a host thread with a small stack.
inline constexpr unsigned kMaxRuleDepth = 256;
inline constexpr std::uint64_t kRuleCallsPerByte = 64;
inline constexpr std::uint64_t kMinRuleCalls = std::uint64_t{1} << 20;

struct ParseFailure {
    std::size_t position = 0;           // byte offset
    std::vector<RuleId> expected;       // ascending, no repeats
    std::vector<RuleId> unexpected;     // ascending, no repeats
    std::optional<std::string> custom;  // a message of the runtime's own ("call limit reached")

    friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

using ParseResult = std::variant<ParseTree, ParseFailure>;

// Parses from `start`; the match need not reach the end of the text (a
// grammar that wants it ends its start rule with an end-of-input rule). The
// grammar must have passed Grammar::check().
ParseResult parse(const Grammar& grammar, RuleId start, std::string_view text);

// The six-line report of a failure:
//    --> line:column
//     |
//   N | the source line
//     |     ^---
//     |
//     = expected a, b, or c
std::string render_failure(const Grammar& grammar, std::string_view text, const ParseFailure& failure);

}  // namespace morvalden::peg
