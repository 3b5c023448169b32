/*
 * Checks what the C interface answers about the nodes of an opened document: the tree, texts,
 * attributes, colours, meshes and placements. Most tests build the same deliberately irregular
 * seven-node scene with tree(), turn it into a document and query that through a raw pointer,
 * which stays valid while the owning OpenDocument is in scope. Asking for a mesh changes later
 * answers about it, so the order of calls matters in the test on instances. Bad arguments have
 * fixed answers of their own, which differ from the answers for a valid node that lacks the thing
 * asked for.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::OpenDocument;

// The answer where an index is expected but there is no such node, as for the parent of a root or
// a child past the end.
constexpr std::uint32_t kNone = MORVALDEN_NO_NODE;

// 0 root assembly with children 1, 2, 4; 1 part with geometry, instanced by 2;
// 3 no geometry, outside the tree; 4 geometry selecting 0, hidden; 5 and 6 name
// each other as parent.
LoadedScene tree(BuildCounts counts)
{
    LoadedScene s;
    s.nodes.resize(7);
    for (std::size_t i = 0; i < s.nodes.size(); ++i) s.nodes[i].key = i;
    SceneNode& assembly = s.nodes[0];
    assembly.name = "Assembly";
    assembly.kind = "assembly";
    assembly.id = "#1";
    assembly.children = {1, 2, 4};
    // Shows up as elements 12 to 14 of the matrix that TreeWalk compares.
    assembly.transform.translation = {1, 2, 3};
    assembly.attributes = {{"Name", text_attribute("A")},
                           {"Count", integer_attribute(-3)},
                           {"Mass", real_attribute(2.5)},
                           {"Load\0bearing", boolean_attribute(true)},
                           {"List", list_attribute({integer_attribute(1), real_attribute(2.5), boolean_attribute(true)})},
                           {"Raw", other_attribute(".U.")}};
    // A name made from the bare literal ends at its first NUL, leaving "Load". The explicit length
    // keeps the whole name: 4 + 1 + 7 = 12 bytes. The C interface must then cut it itself.
    s.nodes[0].attributes[3].name = std::string("Load\0bearing", 12);
    SceneNode& part = s.nodes[1];
    part.name = std::string("Pa\0rt", 5);
    part.parent = 0;
    part.has_geometry = true;
    part.colours = {{0.5f, 0.25f, 1.0f, 1.0f}};
    // Has no geometry flag or colour of its own, so what the tests get for it on those points
    // comes from node 1.
    SceneNode& instance = s.nodes[2];
    instance.parent = 0;
    instance.instance_of = 1;
    instance.name = "instance";
    s.nodes[4].parent = 0;
    s.nodes[4].has_geometry = true;
    s.nodes[4].geometry = 0;
    s.nodes[4].visible = false;
    // Nodes 5 and 6 form a loop that no root reaches. A walk up the parents has to be bounded or
    // it would not end.
    s.nodes[5].parent = 6;
    s.nodes[6].parent = 5;
    s.roots = {0};

    // One builder per node index. The counts are passed by value, yet the caller reads the builds
    // from its own object afterwards, so copies share their counters.
    std::vector<NodeBuilder> builders = test::tetrahedron_builders(7, counts);
    SceneModel model = scene_new_default(std::move(builders), "brep");
    model = scene_with_generator_names(std::move(model), {"", "csg"});
    // Entry 1 of the names and of the estimators belongs to node 1, which therefore reports "csg"
    // and an estimate. Node 4 lies past both lists and gets the default "brep" and no estimate.
    // 2^63 is one more than a signed 64-bit integer can hold.
    model = scene_with_triangle_estimators(std::move(model), {{}, [] { return std::uint64_t{1} << 63; }});
    s.scene = make_scene(std::move(model));
    return s;
}

// Asks for each list at its last valid position and one past it: root 1 of one root and child 3 of
// three children both give kNone. The node count is 7 although nodes 3, 5 and 6 are not reachable
// from the root.
TEST(NodeExports, TreeWalk)
{
    const OpenDocument doc = test::document_from(tree(BuildCounts(7)));
    MorvaldenDocument* d = doc.get();
    EXPECT_EQ(morvalden_node_count(d), 7u);
    EXPECT_EQ(morvalden_root_count(d), 1u);
    EXPECT_EQ(morvalden_root(d, 0), 0u);
    EXPECT_EQ(morvalden_root(d, 1), kNone);
    EXPECT_EQ(morvalden_node_child_count(d, 0), 3u);
    EXPECT_EQ(morvalden_node_child(d, 0, 2), 4u);
    EXPECT_EQ(morvalden_node_child(d, 0, 3), kNone);
    EXPECT_EQ(morvalden_node_parent(d, 1), 0u);
    EXPECT_EQ(morvalden_node_parent(d, 0), kNone);
    EXPECT_EQ(morvalden_node_depth(d, 0), 0u);
    EXPECT_EQ(morvalden_node_depth(d, 4), 1u);
    EXPECT_EQ(morvalden_node_depth(d, 5), 8u);  // a parent cycle: node count + 1
    EXPECT_EQ(morvalden_node_instance_of(d, 2), 1u);
    EXPECT_EQ(morvalden_node_instance_of(d, 1), kNone);
    EXPECT_EQ(morvalden_node_select_as(d, 4), 0u);
    EXPECT_EQ(morvalden_node_select_as(d, 1), 1u);
    EXPECT_FALSE(morvalden_node_visible(d, 4));
    EXPECT_TRUE(morvalden_node_visible(d, 1));

    // Left uninitialised, so the export has to write all 16 values. The translation {1, 2, 3}
    // belongs in elements 12 to 14, and memcmp compares exact bytes, so even a negative zero would
    // fail.
    double m[16];
    morvalden_node_transform(d, 0, m);
    const double want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    EXPECT_EQ(std::memcmp(m, want, sizeof m), 0);
}

TEST(NodeExports, TextsAttributesAndColours)
{
    const OpenDocument doc = test::document_from(tree(BuildCounts(7)));
    MorvaldenDocument* d = doc.get();
    EXPECT_STREQ(morvalden_node_name(d, 0), "Assembly");
    EXPECT_STREQ(morvalden_node_name(d, 1), "Pa");  // cut at the NUL byte
    // Two calls return the same pointer, not merely equal text, so a host can keep the name
    // without it being rebuilt on each call.
    EXPECT_EQ(morvalden_node_name(d, 1), morvalden_node_name(d, 1));
    EXPECT_STREQ(morvalden_node_kind(d, 0), "assembly");
    EXPECT_STREQ(morvalden_node_id(d, 0), "#1");
    // A valid node without an id gives an empty string. Null is the answer for a node that does
    // not exist.
    EXPECT_STREQ(morvalden_node_id(d, 3), "");

    EXPECT_EQ(morvalden_node_attribute_count(d, 0), 6u);
    // The kind tells which value field is filled, and the others must read 0 or null. Lists have
    // no field of their own and arrive as text, such as "[1, 2.5, true]".
    const struct {
        std::uint32_t position;
        const char* key;
        std::uint32_t kind;
        const char* text;
        std::int64_t integer;
        double real;
        std::uint8_t boolean;
    } cases[] = {
        {0, "Name", MORVALDEN_ATTRIBUTE_TEXT, "A", 0, 0, 0},
        {1, "Count", MORVALDEN_ATTRIBUTE_INTEGER, nullptr, -3, 0, 0},
        {2, "Mass", MORVALDEN_ATTRIBUTE_REAL, nullptr, 0, 2.5, 0},
        {3, "Load", MORVALDEN_ATTRIBUTE_BOOLEAN, nullptr, 0, 0, 1},
        {4, "List", MORVALDEN_ATTRIBUTE_LIST, "[1, 2.5, true]", 0, 0, 0},
        {5, "Raw", MORVALDEN_ATTRIBUTE_OTHER, ".U.", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const MorvaldenAttribute a = morvalden_node_attribute(d, 0, c.position);
        EXPECT_STREQ(a.key, c.key);
        EXPECT_EQ(a.kind, c.kind);
        if (c.text)
            EXPECT_STREQ(a.text, c.text);
        else
            EXPECT_EQ(a.text, nullptr);
        EXPECT_EQ(a.integer, c.integer);
        EXPECT_EQ(a.real, c.real);
        EXPECT_EQ(a.boolean, c.boolean);
    }
    // Six attributes occupy positions 0 to 5, so 6 is the first one past the end.
    const MorvaldenAttribute past = morvalden_node_attribute(d, 0, 6);
    EXPECT_EQ(past.key, nullptr);
    EXPECT_EQ(past.kind, MORVALDEN_ATTRIBUTE_NONE);

    float rgba[4] = {};
    EXPECT_TRUE(morvalden_node_color(d, 1, rgba));
    EXPECT_EQ(rgba[1], 0.25f);
    EXPECT_TRUE(morvalden_node_color(d, 2, nullptr));  // the instance takes its target's colour
    EXPECT_FALSE(morvalden_node_color(d, 4, rgba));
}

// Questions about geometry put to instance 2 are answered from node 1, and a mesh built through
// either belongs to both. The checks before node_mesh must come first, because that call builds
// the mesh.
TEST(NodeExports, InstancesAnswerForTheirTargetWhereGeometryIsAsked)
{
    BuildCounts counts(7);
    const OpenDocument doc = test::document_from(tree(counts));
    MorvaldenDocument* d = doc.get();
    EXPECT_STREQ(morvalden_node_generator(d, 1), "csg");
    EXPECT_EQ(morvalden_node_generator(d, 2), morvalden_node_generator(d, 1));
    EXPECT_STREQ(morvalden_node_generator(d, 4), "brep");
    EXPECT_EQ(morvalden_node_generator(d, 0), nullptr);  // no geometry, no instance

    EXPECT_FALSE(morvalden_node_can_mesh(d, 1));  // drawn through its instance
    EXPECT_TRUE(morvalden_node_can_mesh(d, 2));
    EXPECT_TRUE(morvalden_node_can_mesh(d, 4));
    EXPECT_FALSE(morvalden_node_can_mesh(d, 3));

    // The estimate is 2^63 while INT64_MAX is 2^63 - 1. Without the cap the value would turn
    // negative and could be mistaken for the -1 that means no estimate.
    EXPECT_EQ(morvalden_node_triangle_estimate(d, 2), INT64_MAX);  // 2^63 capped
    EXPECT_EQ(morvalden_node_triangle_estimate(d, 4), -1);
    EXPECT_FALSE(morvalden_node_is_meshed(d, 2));
    // Builds on demand: a tetrahedron has 4 triangles, hence 12 indices. From here on both nodes
    // count as meshed, and the estimate gives way to the real count of 4.
    EXPECT_EQ(morvalden_node_mesh(d, 2).index_count, 12u);
    EXPECT_TRUE(morvalden_node_is_meshed(d, 2));
    EXPECT_TRUE(morvalden_node_is_meshed(d, 1));
    EXPECT_EQ(morvalden_node_triangle_estimate(d, 1), 4);
    // The builder of the target ran once and the instance's own builder did not run, so the mesh
    // is stored under node 1.
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 0);
}

TEST(NodeExports, PlacementsOfInstances)
{
    LoadedScene s = tree(BuildCounts(7));
    // Changed before the scene is moved into the document, which the exports then read from.
    s.nodes[2].transform.translation = {10, 0, 0};
    const OpenDocument doc = test::document_from(std::move(s));
    MorvaldenDocument* d = doc.get();
    // 1 is only placed through its instance 2; 4 is placed itself and selects 0.
    ASSERT_EQ(morvalden_placement_count(d), 2u);
    EXPECT_EQ(morvalden_placement_geometry(d, 0), 1u);
    EXPECT_EQ(morvalden_placement_select(d, 0), 2u);
    EXPECT_EQ(morvalden_placement_geometry(d, 1), 4u);
    EXPECT_EQ(morvalden_placement_select(d, 1), 0u);
    double m[16];
    morvalden_placement_transform(d, 0, m);
    // The value is 10 and not 11, although parent 0 is moved by 1 in x, so the placement does not
    // add the parent's translation.
    EXPECT_EQ(m[12], 10.0);
    EXPECT_EQ(m[15], 1.0);
    // Placement 2 is one past the end. The identity is written over the previous result, so the 10
    // in m[12] must turn into 0.
    morvalden_placement_transform(d, 2, m);
    EXPECT_EQ(m[12], 0.0);
    EXPECT_EQ(m[0], 1.0);
    morvalden_placement_transform(d, 0, nullptr);
}

// Every export's answer for a null document and for an index past the end.
TEST(NodeExports, BadArgumentsGetTheNothingValues)
{
    const OpenDocument doc = test::document_from(tree(BuildCounts(7)));
    for (MorvaldenDocument* d : {static_cast<MorvaldenDocument*>(nullptr), doc.get()}) {
        // Index 0 would be valid in the real document, so with null it is the document that has to
        // be caught. For the real document 7 is the first index past its seven nodes.
        const std::uint32_t bad = d ? 7u : 0u;
        // These calls take no node index, so they have a nothing value just for the null document;
        // the real one would give its true counts.
        if (!d) {
            EXPECT_EQ(morvalden_node_count(d), 0u);
            EXPECT_EQ(morvalden_root_count(d), 0u);
            EXPECT_EQ(morvalden_root(d, 0), kNone);
            EXPECT_EQ(morvalden_placement_count(d), 0u);
            EXPECT_EQ(morvalden_metres_per_unit(d), 1.0);
            EXPECT_EQ(morvalden_source_name(d), nullptr);
        }
        EXPECT_EQ(morvalden_node_child_count(d, bad), 0u);
        EXPECT_EQ(morvalden_node_child(d, bad, 0), kNone);
        EXPECT_EQ(morvalden_node_parent(d, bad), kNone);
        EXPECT_EQ(morvalden_node_depth(d, bad), 0u);
        EXPECT_EQ(morvalden_node_instance_of(d, bad), kNone);
        EXPECT_EQ(morvalden_node_select_as(d, bad), kNone);
        // Visibility answers true for a missing node, unlike the other yes-or-no questions here,
        // which answer false.
        EXPECT_TRUE(morvalden_node_visible(d, bad));
        EXPECT_EQ(morvalden_node_name(d, bad), nullptr);
        EXPECT_EQ(morvalden_node_kind(d, bad), nullptr);
        EXPECT_EQ(morvalden_node_id(d, bad), nullptr);
        EXPECT_EQ(morvalden_node_generator(d, bad), nullptr);
        EXPECT_EQ(morvalden_node_attribute_count(d, bad), 0u);
        EXPECT_EQ(morvalden_node_attribute(d, bad, 0).kind, 0u);
        EXPECT_FALSE(morvalden_node_can_mesh(d, bad));
        EXPECT_FALSE(morvalden_node_is_meshed(d, bad));
        EXPECT_EQ(morvalden_node_triangle_estimate(d, bad), -1);
        EXPECT_FALSE(morvalden_node_color(d, bad, nullptr));
        EXPECT_EQ(morvalden_placement_geometry(d, 9), kNone);
        EXPECT_EQ(morvalden_placement_select(d, 9), kNone);
        std::array<double, 16> m;
        // Filled with 7 first, so the check fails unless the identity is really written for a bad
        // index.
        m.fill(7.0);
        morvalden_node_transform(d, bad, m.data());
        EXPECT_EQ(m, (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        m.fill(7.0);
        morvalden_placement_transform(d, 9, m.data());
        EXPECT_EQ(m[5], 1.0);
    }
}

TEST(NodeExports, AnEmptyModel)
{
    LoadedScene s = test::flat_scene({});
    // Differs from the 1.0 a null document reports, so the check tells the stored scale from the
    // fallback.
    s.metres_per_unit = 0.0254;
    const OpenDocument doc = test::document_from(std::move(s));
    EXPECT_EQ(morvalden_node_count(doc.get()), 0u);
    EXPECT_EQ(morvalden_root(doc.get(), 0), kNone);
    EXPECT_EQ(morvalden_metres_per_unit(doc.get()), 0.0254);
    EXPECT_EQ(morvalden_placement_count(doc.get()), 0u);
}

}  // namespace
}  // namespace morvalden
