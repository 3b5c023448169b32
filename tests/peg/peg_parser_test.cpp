// The runtime's matching rules on a small grammar of its own: where the
// implicit skip runs and where it is given back, which rules make nodes, how
// the failure records pick the farthest position, and that deep nesting and
// exponential backtracking end in "call limit reached" instead of exhausting the
// stack or running for ever.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/error.h"
#include "peg/grammar.h"
#include "peg/parser.h"

namespace morvalden::peg {
namespace {

// ws    (silent atomic) = " " | "\n"
// cmt   (silent atomic) = "#" (!"\n" ANY)*
// word  (atomic)        = 'a'..'z'+
// list  (normal)        = "(" word ("," word)* ")"
// items (normal)        = word*
// plus  (normal)        = word+
// opt   (normal)        = word word?
// nest  (atomic)        = "[" nest* "]"
// neg   (normal)        = !word "."
struct Tiny {
    Grammar g;
    RuleId ws, cmt, word, list, items, plus, opt, nest, neg;

    Tiny()
    {
        ws = g.declare("ws", RuleKind::SilentAtomic);
        cmt = g.declare("cmt", RuleKind::SilentAtomic);
        word = g.declare("word", RuleKind::Atomic);
        list = g.declare("list", RuleKind::Normal);
        items = g.declare("items", RuleKind::Normal);
        plus = g.declare("plus", RuleKind::Normal);
        opt = g.declare("opt", RuleKind::Normal);
        nest = g.declare("nest", RuleKind::Atomic);
        neg = g.declare("neg", RuleKind::Normal);
        g.define(ws, g.choice({g.literal(" "), g.literal("\n")}));
        g.define(cmt, g.sequence({g.literal("#"), g.zero_or_more(g.sequence({g.not_ahead(g.literal("\n")), g.any()}))}));
        g.define(word, g.one_or_more(g.range('a', 'z')));
        g.define(list, g.sequence({g.literal("("), g.call(word),
                                   g.zero_or_more(g.sequence({g.literal(","), g.call(word)})), g.literal(")")}));
        g.define(items, g.zero_or_more(g.call(word)));
        g.define(plus, g.one_or_more(g.call(word)));
        g.define(opt, g.sequence({g.call(word), g.optional(g.call(word))}));
        g.define(nest, g.sequence({g.literal("["), g.zero_or_more(g.call(nest)), g.literal("]")}));
        g.define(neg, g.sequence({g.not_ahead(g.call(word)), g.literal(".")}));
        g.set_skip(ws, cmt);
        g.check();
    }
};

const Tiny& tiny()
{
    static const Tiny t;
    return t;
}

// The top node's span and its children's texts.
struct Shape {
    std::string top;
    std::vector<std::string> children;
    bool operator==(const Shape&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shape& s)
    {
        out << '"' << s.top << "\" [";
        for (const std::string& c : s.children) out << '"' << c << "\" ";
        return out << ']';
    }
};

Shape shape_of(RuleId start, std::string_view text)
{
    const ParseResult result = parse(tiny().g, start, text);
    if (const auto* f = std::get_if<ParseFailure>(&result)) return {"<fail at " + std::to_string(f->position) + ">", {}};
    const ParseTree& tree = std::get<ParseTree>(result);
    const NodeRef top = *tree.top_level().begin();
    Shape s{std::string(top.text()), {}};
    for (NodeRef c : top.children()) s.children.emplace_back(c.text());
    return s;
}

TEST(PegParser, ImplicitSkipSpans)
{
    const Tiny& t = tiny();
    const struct {
        RuleId rule;
        const char* text;
        Shape expected;
    } cases[] = {
        // Skip between elements, comments included; the atomic word takes none inside.
        {t.list, "( ab , cd #x\n)", {"( ab , cd #x\n)", {"ab", "cd"}}},
        {t.list, "(ab", {"<fail at 0>", {}}},
        // A repetition gives back the skip before a further repetition that fails.
        {t.items, "ab cd  )", {"ab cd", {"ab", "cd"}}},
        // X+ matched once keeps the skip after it; matched twice it ends after the last X.
        {t.plus, "ab  )", {"ab  ", {"ab"}}},
        {t.plus, "ab cd  )", {"ab cd", {"ab", "cd"}}},
        // An optional element that matches nothing keeps the skip before it.
        {t.opt, "ab  )", {"ab  ", {"ab"}}},
        // Nothing is skipped before the first element, and a zero repetition is empty.
        {t.items, " ab", {"", {}}},
        // Inside an atomic rule nested rules make no nodes.
        {t.nest, "[[][[]]]", {"[[][[]]]", {}}},
        {t.nest, "[ ]", {"<fail at 0>", {}}},
        {t.neg, ".", {".", {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.rule, c.text), c.expected) << c.text;
}

TEST(PegParser, FailureRecordsTheFarthestRules)
{
    const Tiny& t = tiny();
    // "(ab," fails where the second word was expected: the word rule, not list.
    ParseFailure f = std::get<ParseFailure>(parse(t.g, t.list, "(ab,"));
    EXPECT_EQ(f, (ParseFailure{4, {t.word}, {}, std::nullopt}));
    // A word matched inside the negative lookahead is recorded as unexpected.
    f = std::get<ParseFailure>(parse(t.g, t.neg, "ab"));
    EXPECT_EQ(f, (ParseFailure{0, {}, {t.word}, std::nullopt}));
    EXPECT_EQ(render_failure(t.g, "ab", f), " --> 1:1\n  |\n1 | ab\n  | ^---\n  |\n  = unexpected word");
    // With no record at all the report says so.
    EXPECT_EQ(render_failure(t.g, "x", ParseFailure{}), " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = unknown parsing error");
}

TEST(PegParser, DeepNestingEndsInTheCallLimit)
{
    const Tiny& t = tiny();
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    const ParseResult result = parse(t.g, t.nest, deep);
    ASSERT_TRUE(std::holds_alternative<ParseFailure>(result));
    const ParseFailure& f = std::get<ParseFailure>(result);
    EXPECT_EQ(f.custom, "call limit reached");
    EXPECT_EQ(f.position, kMaxRuleDepth);  // nest at offset k runs k levels deep
    const std::string report = render_failure(t.g, deep, f);
    EXPECT_EQ(report.substr(report.rfind('\n') + 1), "  = call limit reached");

    // Nesting within the limit parses.
    std::string fine(kMaxRuleDepth / 2, '[');
    fine += std::string(kMaxRuleDepth / 2, ']');
    EXPECT_TRUE(std::holds_alternative<ParseTree>(parse(t.g, t.nest, fine)));
}

TEST(PegParser, ExponentialBacktrackingEndsInTheCallLimit)
{
    // twice = "(" twice ")" "x" | "(" twice ")" "y" | "z": each level parses
    // its inner part twice before failing when neither letter follows.
    Grammar g;
    const RuleId twice = g.declare("twice", RuleKind::Atomic);
    const auto wrapped = [&](const char* letter) {
        return g.sequence({g.literal("("), g.call(twice), g.literal(")"), g.literal(letter)});
    };
    g.define(twice, g.choice({wrapped("x"), wrapped("y"), g.literal("z")}));
    g.check();

    const std::string open(60, '(');
    std::string closed;
    for (int i = 0; i < 60; ++i) closed += ")x";
    EXPECT_TRUE(std::holds_alternative<ParseTree>(parse(g, twice, open + "z" + closed)));
    const ParseResult result = parse(g, twice, open + "z" + std::string(60, ')'));
    ASSERT_TRUE(std::holds_alternative<ParseFailure>(result));
    EXPECT_EQ(std::get<ParseFailure>(result).custom, "call limit reached");
}

TEST(PegParser, GrammarCheckFindsUndefinedRules)
{
    Grammar g;
    const RuleId a = g.declare("a", RuleKind::Normal);
    EXPECT_THROW(g.check(), InternalError);
    g.define(a, g.literal("x"));
    EXPECT_NO_THROW(g.check());
}

}  // namespace
}  // namespace morvalden::peg
