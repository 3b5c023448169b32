/*
 * Parses filters and evaluates them over small hand-made node tables, comparing the positions
 * selected. The first test covers comparisons and relations on a sound tree, and the following
 * ones try costly patterns, damaged links and a very long chain. The helpers that read numbers and
 * lower-case text are then tested on their own, with Python as the reference for lower-casing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "capi/utils/query/query_eval.h"
#include "capi/utils/query/query_text.h"
#include "support/external_tool.h"

namespace morvalden {
namespace {

// Sets the upward link only. Children, instance targets, visibility and geometry are left for the
// caller to fill in.
SceneNode make_node(std::string name, std::string kind, std::optional<NodeIndex> parent, NodeIndex key,
                    std::vector<Attribute> attributes = {})
{
    SceneNode n;
    n.name = std::move(name);
    n.kind = std::move(kind);
    n.parent = parent;
    n.key = key;
    n.attributes = std::move(attributes);
    return n;
}

// A site with a storey holding a wall and a door, a part and an instance of it,
// and a nameless node.
std::vector<SceneNode> building()
{
    // Keys match positions except for Bolt and its instance, whose keys are 40 and 5. Selections
    // are given as positions while the index filter reads the key, so "index > 39" selects
    // position 4.
    std::vector<SceneNode> nodes = {
        make_node("Site", "IfcSite", std::nullopt, 0),
        make_node("Storey", "IfcBuildingStorey", 0, 1),
        make_node("Wall", "IfcWall", 1, 2, {{"Width", real_attribute(2.5)}, {"Material", text_attribute("Steel")}}),
        make_node("Door", "IfcDoor", 1, 3, {{"width", integer_attribute(3)}, {"Flag", text_attribute(" TRUE ")}}),
        make_node("Bolt", "Part", std::nullopt, 40,
                  {{"WIDTH", text_attribute(" 2.5\xE2\x80\x83")},
                   {"Tags", list_attribute({text_attribute("x"), list_attribute({text_attribute("B")})})}}),
        make_node("bolt instance", "Part", std::nullopt, 5,
                  {{"Width", text_attribute("wide")}, {"Flag", boolean_attribute(true)}}),
        make_node("", "", std::nullopt, 6, {{"Width", boolean_attribute(true)}, {"Big", real_attribute(1e300)}}),
    };
    // The tree is stored in both directions, so these lists have to agree with the parents passed
    // to make_node.
    nodes[0].children = {1};
    nodes[1].children = {2, 3};
    // The door has geometry but is hidden, which is why "geometry and visible" leaves it out.
    nodes[3].visible = false;
    // The target is a position, not a key: 4 is Bolt, although its key is 40.
    nodes[5].instance_of = 4;
    nodes[2].has_geometry = nodes[3].has_geometry = nodes[4].has_geometry = true;
    nodes[2].id = "2O2Fr$t4X7Zf8NOew3FLOH";
    return nodes;
}

// A filter that does not parse is recorded as a failure, so the empty result cannot pass for a
// case that expects no nodes.
std::vector<NodeIndex> select(const std::string& filter, const std::vector<SceneNode>& nodes)
{
    auto parsed = parse_query(filter);
    if (auto* error = std::get_if<QueryError>(&parsed)) {
        ADD_FAILURE() << filter << ": " << query_error_text(*error);
        return {};
    }
    return evaluate_query(std::get<Query>(parsed), nodes);
}

TEST(QueryEval, TestsAndRelations)
{
    const std::vector<SceneNode> nodes = building();
    using V = std::vector<NodeIndex>;
    // Attribute names match whatever their case, so Width also finds "width" and "WIDTH". An
    // unquoted number compares by value, and a value that cannot be read as a number satisfies
    // neither == nor !=. The text " TRUE " and the boolean true both equal true, but truth values
    // have no order. A list matches when one of its items does, even a nested one: Tags holds x
    // and a list with B, so "in (a, b)" finds it.
    const struct {
        const char* filter;
        // Positions in ascending order. The within and has relations leave out the node itself, so
        // within(class == IfcBuildingStorey) gives the wall and the door but not the storey.
        V selected;
    } cases[] = {
        {"true", {0, 1, 2, 3, 4, 5, 6}},
        {"false", {}},
        {"depth == 0", {0, 4, 5, 6}},
        {"depth >= 2", {2, 3}},
        {"children == 0", {2, 3, 4, 5, 6}},
        {"index < 3", {0, 1, 2}},
        {"index > 39", {4}},
        {"props.Width > ' 2 '", {2, 3, 4}},  // a text literal orders as a number
        {"props.Width <= two", {}},
        {"name == BOLT", {4}},
        {"name != bolt", {0, 1, 2, 3, 5, 6}},
        {"name == ''", {6}},
        {"class in (ifcwall, IFCDOOR)", {2, 3}},
        {"id == '2o2fr$t4x7zf8noew3floh'", {2}},
        {"props.Width > 2", {2, 3, 4}},
        {"Width == 2.5", {2, 4}},
        {"Width == '2.5'", {2}},  // as text: the real's text is "2.5", the text's has blanks
        {"Width != 2.5", {3}},  // "wide" and true have no number
        {"props.Big > 1000", {6}},
        {"props.Flag == true", {3, 5}},
        {"props.Flag != false", {3, 5}},
        {"props.Flag < true", {}},
        {"Width == true", {6}},
        {"props.Tags in (a, b)", {4}},
        {"props.Tags == X", {4}},
        {"props.Tags ~= '^b$'", {4}},
        {"name ~= 'olt'", {4, 5}},
        {"name ~= '^b'", {4, 5}},
        {"name ~= 'x{0}'", {0, 1, 2, 3, 4, 5, 6}},
        {"Width ~= '^2\\.5$'", {2}},
        {"within(class == IfcBuildingStorey)", {2, 3}},
        {"has(class == IfcDoor)", {0, 1}},
        {"has_child(class == IfcWall)", {1}},
        {"child_of(class == IfcSite)", {1}},
        {"instance_of(name == Bolt)", {5}},
        {"instanced_by(true)", {4}},
        {"instanced", {5}},
        {"geometry and visible", {2, 4}},
        {"not visible", {3}},
        {"not props", {0, 1}},
        {"props", {2, 3, 4, 5, 6}},
        {"props.Missing", {}},
        {"within(has(name == Door))", {1, 2, 3}},
        // Tables are numbered in pre-order; every relation is passed over on every node.
        {"has(class == IfcDoor) or within(class == IfcSite) and not instance_of(true)", {0, 1, 2, 3}},
        {"within(not has(true)) or has_child(within(class == IfcSite))", {0, 1}},
        {"not not (name == Wall or name == Door) and not (visible)", {3}},
    };
    // To trace a nested case: has(name == Door) holds for 0 and 1, and the nodes below either of
    // them are 1, 2 and 3. In the case with has_child, the first half selects nothing because
    // leaves have nothing below them. The nodes within the site are 1, 2 and 3, and their parents
    // are 0 and 1.
    for (const auto& c : cases) EXPECT_EQ(select(c.filter, nodes), c.selected) << c.filter;
    EXPECT_EQ(select("true", {}), V{});
}

// Patterns run in time linear in the text: one that a backtracking matcher
// takes exponential time over must still answer at once.
TEST(QueryEval, PatternsCannotHang)
{
    // The final "!" spoils the first pattern only after 5000 letters, when a backtracking matcher
    // would go on to try every way of splitting them into a and aa. The second node matches that
    // pattern, and neither node has the b that the other pattern needs.
    std::vector<SceneNode> nodes = {make_node(std::string(5000, 'a') + "!", "", std::nullopt, 0),
                                    make_node(std::string(64, 'a'), "", std::nullopt, 1)};
    EXPECT_EQ(select("name ~= '^(a|aa)+$' or name ~= '^(a*)*b'", nodes), std::vector<NodeIndex>{1});
    // Backreferences cannot be matched in linear time in general, so the pattern is refused when
    // the filter is parsed.
    auto backreference = parse_query("name ~= '(a)\\1'");
    ASSERT_TRUE(std::holds_alternative<QueryError>(backreference));
    EXPECT_TRUE(std::get<QueryError>(backreference).message.starts_with("invalid regular expression: "));
}

TEST(QueryEval, BrokenLinksAndCycles)
{
    // 0 and 1 are each other's parent; 2 hangs below the cycle; 3's parent and
    // 4's instance target lie outside the table.
    std::vector<SceneNode> nodes = {
        make_node("a", "", 1, 0), make_node("b", "", 0, 1), make_node("c", "", 0, 2),
        make_node("d", "", 99, 3), make_node("e", "", std::nullopt, 4),
    };
    nodes[4].instance_of = 77;
    // Nodes on or below the cycle never reach a root and get 5, the size of the table. A sound
    // tree of five nodes goes no deeper than 4, so the value cannot be mistaken for a real depth.
    // The missing parent of d still counts as one step.
    EXPECT_EQ(node_depths(nodes), (std::vector<std::uint64_t>{5, 5, 5, 1, 0}));
    using V = std::vector<NodeIndex>;
    // Going round the cycle, b is its own ancestor, so it is selected along with a and c.
    EXPECT_EQ(select("within(name == b)", nodes), (V{0, 1, 2}));
    EXPECT_EQ(select("within(name == c)", nodes), V{});
    EXPECT_EQ(select("has(name == c)", nodes), (V{0, 1}));
    EXPECT_EQ(select("has(name == a)", nodes), (V{0, 1}));
    // d is left out because its parent is not in the table and so cannot be tested.
    EXPECT_EQ(select("child_of(true)", nodes), (V{0, 1, 2}));
    // The target of e is set but lies outside the table. Some part of this filter still has to
    // select e, and no part may select another node.
    EXPECT_EQ(select("instance_of(true) or instanced_by(true) or instanced", nodes), V{4});
    EXPECT_EQ(select("depth == 1", nodes), V{3});
}

// A chain of 100000 nodes, each the parent of the next: depths and relations
// are filled without recursion and without walking the chain once per node.
TEST(QueryEval, DeepChains)
{
    const std::size_t n = 100000;
    std::vector<SceneNode> nodes(n);
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i].key = i;
        if (i > 0) nodes[i].parent = i - 1;
        if (i + 1 < n) nodes[i].children = {i + 1};
    }
    nodes[0].name = "top";
    nodes[n - 1].name = "bottom";
    // Depth starts at 0, so the last of 100000 nodes is at 99999.
    EXPECT_EQ(select("depth == 99999", nodes), std::vector<NodeIndex>{n - 1});
    EXPECT_EQ(select("within(name == top)", nodes).size(), n - 1);
    // Every node but the last has bottom below it, and every node but the first is within top, so
    // only the first passes both tests.
    EXPECT_EQ(select("has(name == bottom) and not within(name == top)", nodes), std::vector<NodeIndex>{0});
}

TEST(QueryText, NumbersAndTrimming)
{
    // The whole text has to be a number. Blanks are not trimmed here, so "1 " is refused, although
    // a filter accepts ' 2 ' as a number. Values too large become infinite and values too small
    // become 0.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1", 1.0}, {"-2.5", -2.5}, {"+7", 7.0}, {".5", 0.5}, {"5.", 5.0}, {"1e-3", 1e-3}, {"1E3", 1000.0},
        {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"1e999", INFINITY}, {"-1e999", -INFINITY}, {"1e-999", 0.0},
        {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt}, {"0x10", std::nullopt},
        {"1 ", std::nullopt}, {"nan(1)", std::nullopt}, {"wide", std::nullopt}, {"1_000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_float_text(c.text), c.value) << c.text;
    // NaN is unequal to itself, so it cannot be checked in the table above.
    const std::optional<double> nan = read_float_text("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// Python's str.lower() is the reference for the full lower-case mapping,
// the final sigma above all.
TEST(QueryText, LowerCaseAsPythonDoes)
{
    if (!testing_tools::tool_on_path("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::string> texts = {
        "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",                      // ΟΔΟΣ: final sigma
        "\xCE\xA3",                                              // Σ alone
        "\xCE\xA3\xCE\x91\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.",  // ΣΑΣ ΟΔΟΣ.
        "A\xCE\xA3" "B",                                         // AΣB: not final
        "\xC4\xB0stanbul",                                        // İstanbul: i with a combining dot
        "STRASSE \xE1\xBA\x9E",                                  // capital sharp s
        "\xC7\x85",                                              // ǅ
        "\xE2\x84\xAA" "elvin",                                  // Kelvin sign
        "MIXED Case 123",
    };
    // The texts travel as hex digits, so the shell sees only plain characters and needs no
    // quoting, whatever bytes they contain.
    std::string hex_args;
    for (const std::string& t : texts) {
        hex_args += ' ';
        // The unsigned type keeps bytes above 0x7F from turning negative, which would break the
        // table index. The byte 0xCE becomes "ce".
        for (unsigned char c : t) {
            static constexpr char kHex[] = "0123456789abcdef";
            hex_args += kHex[c >> 4];
            hex_args += kHex[c & 15];
        }
    }
    // The line break inside the script is needed, because Python does not allow a for statement
    // after a semicolon.
    const auto run = testing_tools::run_tool(
        "python3 -c 'import sys\nfor h in sys.argv[1:]: print(bytes.fromhex(h).decode().lower())'" + hex_args);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string ours;
    // print ends each text with a line break, so one is added here to make the outputs comparable.
    for (const std::string& t : texts) ours += unicode_lowercase(t) + "\n";
    EXPECT_EQ(ours, run.output);

    // Lower-casing ends the capital word in a final sigma, so it equals the spelling with that
    // letter and not the one with the ordinary small sigma.
    EXPECT_TRUE(text_eq_ignore_case("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"));
    EXPECT_FALSE(text_eq_ignore_case("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"));
    EXPECT_TRUE(text_eq_ignore_case("\xE2\x84\xAA", "k"));
    // The literals are split because B would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(unicode_lowercase("A\xFF" "B"), "a\xFF" "b");  // ill-formed bytes are kept
}

}  // namespace
}  // namespace morvalden
