/*
 * Runs a grammar over a text by recursive descent with backtracking. parse() makes one Machine and
 * calls the start rule; call() handles rules, match() handles expressions, and the two recurse
 * into each other while sharing the position, the node array and the modes for atomic rules and
 * lookahead. A failed match puts position and nodes back as they were, which lets callers try
 * something else. Alongside, track() collects the rules tried at the farthest position, and these
 * become the failure report. The grammar must have passed check(), since rule bodies are used
 * untested.
 */
#include "peg/parser.h"

#include <algorithm>
#include <cstdint>

#include "codec/utf8_text.h"
#include "core/error.h"

namespace morvalden::peg {
namespace {

// The mode of the enclosing not_ahead: None outside one, and Negative and Positive by turns as
// they nest. It decides whether nodes are made and which attempt list is filled.
enum class Lookahead : std::uint8_t { None, Positive, Negative };

// Thrown to leave the whole recursion at once; parse() turns it into a failure.
struct CallLimitReached {
    std::size_t position;
};

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class Machine {
public:
    Machine(const Grammar& grammar, std::string_view text)
        : g_(grammar), text_(text), calls_left_(std::max(kMinRuleCalls, kRuleCallsPerByte * text.size()))
    {
    }

    bool call(RuleId id);

    std::vector<ParseNode> take_nodes() { return std::move(nodes_); }

    ParseFailure failure() const
    {
        ParseFailure f;
        // The farthest position with a recorded attempt, which can lie well past the place the
        // parser fell back to.
        f.position = attempt_pos_;
        f.expected = sorted_unique(pos_attempts_);
        f.unexpected = sorted_unique(neg_attempts_);
        return f;
    }

private:
    static std::vector<RuleId> sorted_unique(std::vector<RuleId> ids)
    {
        // std::unique removes only neighbouring duplicates, so the sort must come first.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    bool match(ExprId id);
    bool match_sequence(const Expr& e);
    bool repeat(ExprId item);
    void skip();
    void track(RuleId rule, std::size_t pos, std::size_t pos_index, std::size_t neg_index, std::size_t before);

    std::size_t attempts_at(std::size_t pos) const noexcept
    {
        // The lists describe attempt_pos_ alone, so the count for another position is zero.
        return pos == attempt_pos_ ? pos_attempts_.size() + neg_attempts_.size() : 0;
    }

    void restore(std::size_t pos, std::size_t node_count)
    {
        pos_ = pos;
        // Only ever shrinks the array: nodes made since the saved count belong to the abandoned
        // attempt.
        if (nodes_.size() > node_count) nodes_.resize(node_count);
    }

    const Grammar& g_;
    std::string_view text_;
    std::size_t pos_ = 0;
    // While set, skip() and track() do nothing and no nodes are made.
    bool atomic_ = false;
    Lookahead lookahead_ = Lookahead::None;
    unsigned depth_ = 0;
    // Budget for rule calls, including those made by skip(). It grows with the text and bounds the
    // time lost to backtracking.
    std::uint64_t calls_left_;
    std::vector<ParseNode> nodes_;
    std::size_t attempt_pos_ = 0;
    std::vector<RuleId> pos_attempts_;
    std::vector<RuleId> neg_attempts_;
};

void Machine::skip()
{
    if (atomic_) return;
    const std::optional<RuleId> ws = g_.whitespace_rule();
    const std::optional<RuleId> comment = g_.comment_rule();
    if (!ws) return;
    for (;;) {
        // The whitespace rule must consume something when it matches, or this loop would run until
        // the call budget is gone. A non-atomic rule holding a sequence would start the skip again
        // inside itself.
        while (call(*ws)) {
        }
        if (!call(*comment)) return;
    }
}

void Machine::track(RuleId rule, std::size_t pos, std::size_t pos_index, std::size_t neg_index, std::size_t before)
{
    if (atomic_) return;
    // A rule under which exactly one record was made at its own position
    // leaves that more specific record standing.
    const std::size_t now = attempts_at(pos);
    // If only A was tried and failed at 7 under C, A stands. If A and B both failed there, the
    // count is 2, so both are dropped below and C is recorded instead.
    if (now > before && now - before == 1) return;
    if (pos == attempt_pos_) {
        // Cuts back to the counts at entry, dropping what nested rules recorded here but keeping
        // the records of earlier siblings. The min keeps resize from growing the list.
        pos_attempts_.resize(std::min(pos_attempts_.size(), pos_index));
        neg_attempts_.resize(std::min(neg_attempts_.size(), neg_index));
    }
    // A farther position makes the old records worthless. A nearer one falls through both tests
    // and leaves the lists alone.
    if (pos > attempt_pos_) {
        pos_attempts_.clear();
        neg_attempts_.clear();
        attempt_pos_ = pos;
    }
    if (pos == attempt_pos_) (lookahead_ == Lookahead::Negative ? neg_attempts_ : pos_attempts_).push_back(rule);
}

bool Machine::call(RuleId id)
{
    // The depth limit also stops left recursion, where a rule calls itself without consuming
    // anything.
    if (depth_ >= kMaxRuleDepth || calls_left_ == 0) throw CallLimitReached{pos_};
    --calls_left_;
    ++depth_;
    // Lowers the depth on each way out, the exception included.
    struct Leave {
        unsigned& depth;
        ~Leave() { --depth; }
    } leave{depth_};

    const Rule& rule = g_.rules()[id];
    const ExprId body = *rule.body;
    switch (rule.kind) {
    // Silent kinds return before tracking, so they do not appear in failure reports; the rules
    // they call can.
    case RuleKind::Silent: return match(body);
    case RuleKind::SilentAtomic: {
        const bool was_atomic = atomic_;
        atomic_ = true;
        const bool ok = match(body);
        atomic_ = was_atomic;
        return ok;
    }
    case RuleKind::Normal:
    case RuleKind::Atomic: break;
    }

    const std::size_t start = pos_;
    // Taken before the node is pushed, so restoring to it on failure removes the node along with
    // its descendants.
    const std::size_t node_index = nodes_.size();
    const bool at_attempt = start == attempt_pos_;
    const std::size_t pos_index = at_attempt ? pos_attempts_.size() : 0;
    const std::size_t neg_index = at_attempt ? neg_attempts_.size() : 0;
    const std::size_t before = attempts_at(start);
    const bool make_node = lookahead_ == Lookahead::None && !atomic_;
    // Pushed before the body runs, to put the parent ahead of its children. The end fields are
    // filled in on success.
    if (make_node) nodes_.push_back({id, static_cast<std::uint32_t>(start), 0, 0});

    const bool was_atomic = atomic_;
    if (rule.kind == RuleKind::Atomic) atomic_ = true;
    const bool ok = match(body);
    // Restored before track(), so an atomic rule is itself recorded even though the rules inside
    // it are not.
    atomic_ = was_atomic;

    if (ok) {
        // Under a negative lookahead a match is what makes the parse fail, so success is recorded
        // as unexpected and failure is not recorded.
        if (lookahead_ == Lookahead::Negative) track(id, start, pos_index, neg_index, before);
        if (make_node) {
            // Looked up again by index because the nested pushes may have moved the array.
            ParseNode& node = nodes_[node_index];
            node.end = static_cast<std::uint32_t>(pos_);
            node.subtree_end = static_cast<std::uint32_t>(nodes_.size());
        }
        return true;
    }
    if (lookahead_ != Lookahead::Negative) track(id, start, pos_index, neg_index, before);
    restore(start, node_index);
    return false;
}

bool Machine::match_sequence(const Expr& e)
{
    const std::size_t start = pos_;
    const std::size_t node_count = nodes_.size();
    for (std::uint32_t i = 0; i < e.b; ++i) {
        // The skip runs between elements only, yet it is kept when the next one matches nothing:
        // 'a' then an optional 'b' on "a c" ends after the blank, if blanks are skipped.
        if (i > 0) skip();
        if (!match(g_.list_item(e.a + i))) {
            restore(start, node_count);
            return false;
        }
    }
    return true;
}

// Further repetitions after a first one: each takes the skip before it, and
// gives it back when it fails. A repetition that consumes nothing ends the loop.
bool Machine::repeat(ExprId item)
{
    for (;;) {
        const std::size_t start = pos_;
        const std::size_t node_count = nodes_.size();
        skip();
        if (!match(item) || pos_ == start) {
            restore(start, node_count);
            return true;
        }
    }
}

bool Machine::match(ExprId id)
{
    const Expr& e = g_.expr(id);
    switch (e.op) {
    case Op::Literal: {
        const std::string_view lit = g_.literal_text(e);
        if (text_.substr(pos_, lit.size()) != lit) return false;
        pos_ += lit.size();
        return true;
    }
    case Op::LiteralNoCase: {
        const std::string_view lit = g_.literal_text(e);
        if (text_.size() - pos_ < lit.size()) return false;
        for (std::size_t i = 0; i < lit.size(); ++i)
            if (ascii_lower(text_[pos_ + i]) != ascii_lower(lit[i])) return false;
        pos_ += lit.size();
        return true;
    }
    case Op::Range: {
        if (pos_ >= text_.size()) return false;
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        // ASCII bytes are their own code points and need no decoding.
        if (byte < 0x80) {
            if (byte < e.a || byte > e.b) return false;
            ++pos_;
            return true;
        }
        const Utf8Step step = next_utf8(text_, pos_);
        // A malformed byte sequence fits no range, although Any accepts it and moves on by the
        // decoded length.
        if (!step.valid || step.code < e.a || step.code > e.b) return false;
        pos_ += step.length;
        return true;
    }
    case Op::Any:
        if (pos_ >= text_.size()) return false;
        pos_ += static_cast<unsigned char>(text_[pos_]) < 0x80 ? 1 : next_utf8(text_, pos_).length;
        return true;
    case Op::StartOfInput: return pos_ == 0;
    case Op::Call: return call(e.a);
    case Op::Sequence: return match_sequence(e);
    case Op::Choice: {
        const std::size_t start = pos_;
        // The first alternative that matches is final; later ones are not tried even if the
        // enclosing sequence then fails.
        for (std::uint32_t i = 0; i < e.b; ++i) {
            if (match(g_.list_item(e.a + i))) return true;
            pos_ = start;
        }
        return false;
    }
    // The result can be ignored because a failed match leaves position and nodes unchanged.
    case Op::Optional: match(e.a); return true;
    case Op::ZeroOrMore:
        if (atomic_) {
            // Stops on an item that matches without consuming, which would otherwise repeat
            // forever.
            for (std::size_t start = pos_; match(e.a) && pos_ != start; start = pos_) {
            }
            return true;
        }
        {
            // The first item takes no skip before it, so with no items at all the white space is
            // left for the caller.
            const std::size_t start = pos_;
            if (!match(e.a) || pos_ == start) return true;
        }
        return repeat(e.a);
    case Op::OneOrMore:
        if (atomic_) {
            if (!match(e.a)) return false;
            for (std::size_t start = pos_; match(e.a) && pos_ != start; start = pos_) {
            }
            return true;
        }
        {
            // X+ is X, the skip (kept), then X*.
            const std::size_t start = pos_;
            if (!match(e.a)) return false;
            if (pos_ == start) return true;
            // On "a b" with item 'a' and blanks skipped, this ends at 2, whereas zero_or_more
            // gives the blank back and ends at 1.
            skip();
            const std::size_t after = pos_;
            if (!match(e.a) || pos_ == after) return true;
            return repeat(e.a);
        }
    case Op::NotAhead: {
        const std::size_t start = pos_;
        const std::size_t node_count = nodes_.size();
        const Lookahead outer = lookahead_;
        // A negation inside a negation turns positive, so failures there count as expected again.
        // Neither mode makes nodes.
        lookahead_ = outer == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
        const bool ok = match(e.a);
        lookahead_ = outer;
        // Runs whether the item matched or not, since lookahead must not consume.
        restore(start, node_count);
        return !ok;
    }
    }
    return false;
}

}  // namespace

ParseResult parse(const Grammar& grammar, RuleId start, std::string_view text)
{
    check_index(start, grammar.rules().size(), "grammar rule");
    // Nodes store offsets in 32 bits, so longer texts are refused before any work.
    if (text.size() >= 0xFFFFFFFFu) {
        ParseFailure f;
        f.custom = "text too long";
        return f;
    }
    Machine machine(grammar, text);
    try {
        // Text left over after the start rule is no failure. A grammar that must match to the end
        // closes its start rule with not_ahead(any()).
        if (machine.call(start)) return ParseTree(text, machine.take_nodes());
    } catch (const CallLimitReached& limit) {
        ParseFailure f;
        f.position = limit.position;
        f.custom = "call limit reached";
        return f;
    }
    return machine.failure();
}

}  // namespace morvalden::peg
