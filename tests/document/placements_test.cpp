#include <gtest/gtest.h>

#include <vector>

#include "document/scene/placements.h"

namespace morvalden {
namespace {

// A node table built by index: every node starts without geometry, at the identity.
struct Table {
    std::vector<SceneNode> nodes;
    explicit Table(std::size_t n) : nodes(n)
    {
        for (std::size_t i = 0; i < n; ++i) nodes[i].key = i;
    }
    SceneNode& operator[](std::size_t i) { return nodes[i]; }
    void child(NodeIndex parent, NodeIndex c)
    {
        nodes[parent].children.push_back(c);
        if (c < nodes.size()) nodes[c].parent = parent;
    }
};

Transform shift(double x) { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, 0}}; }

struct Expected {
    NodeIndex geometry;
    NodeIndex select;
    double x;  // translation x of the placement
};

// Every transform in these tables is a shift along x.
void expect_placements(const std::vector<Placement>& got, const std::vector<Expected>& want)
{
    std::vector<Placement> expected;
    for (const Expected& e : want) expected.push_back({shift(e.x), e.geometry, e.select});
    EXPECT_EQ(got, expected);
}

TEST(Placements, InstancesExpandTargetThenDirectChildren)
{
    // 0 root with children 1 (instance of 3) and 2 (instance of 3); 3 has children 4
    // (geometry) and 5 (geometry, with grandchild 6 with geometry).
    Table t(7);
    t.child(0, 1);
    t.child(0, 2);
    t[1].instance_of = 3;
    t[1].transform = shift(10);
    t[2].instance_of = 3;
    t[2].transform = shift(20);
    t[3].transform = shift(1);
    t.child(3, 4);
    t.child(3, 5);
    t[4].has_geometry = true;
    t[5].has_geometry = true;
    t[5].transform = shift(2);
    t.child(5, 6);
    t[6].has_geometry = true;
    const NodeIndex roots[] = {0};
    expect_placements(collect_placements(t.nodes, roots), {{4, 1, 10}, {5, 1, 12}, {4, 2, 20}, {5, 2, 22}});
    // A target with geometry of its own is drawn alone: its children's meshes
    // would draw its surfaces a second time.
    t[3].has_geometry = true;
    expect_placements(collect_placements(t.nodes, roots), {{3, 1, 11}, {3, 2, 21}});
}

TEST(Placements, NodesBelowGeometryAreNotDrawnAgain)
{
    // A solid (1) with geometry whose faces (2, 3) carry meshes of their own, one
    // face holding a nested node (4) with geometry and an instance (5); beside it
    // a compound (6) without geometry whose child (7) draws.
    Table t(9);
    t.child(0, 1);
    t.child(0, 6);
    t[1].has_geometry = true;
    t.child(1, 2);
    t.child(1, 3);
    t[2].has_geometry = true;
    t[3].has_geometry = true;
    t.child(3, 4);
    t[4].has_geometry = true;
    t.child(3, 5);
    t[5].instance_of = 8;
    t.child(6, 7);
    t[7].has_geometry = true;
    t[8].has_geometry = true;
    const NodeIndex roots[] = {0};
    expect_placements(collect_placements(t.nodes, roots), {{1, 1, 0}, {7, 7, 0}});
    EXPECT_EQ(nodes_below_geometry(t.nodes), (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 0, 0, 0}));
}

TEST(Placements, PlainNodesAndRoots)
{
    Table t(5);
    t.child(0, 1);
    t.child(0, 2);
    t[1].has_geometry = true;
    t[1].transform = shift(5);  // parents' transforms are not multiplied in
    t[0].transform = shift(100);
    t[2].has_geometry = true;
    t[2].geometry = 0;  // selects its parent
    t[3].has_geometry = true;  // not reachable from the root
    t[4].instance_of = 99;     // target out of range
    const NodeIndex roots[] = {0, 4, 77};
    expect_placements(collect_placements(t.nodes, roots), {{1, 1, 5}, {2, 0, 0}});
    // Without roots every node counts.
    expect_placements(collect_placements(t.nodes, {}), {{1, 1, 5}, {2, 0, 0}, {3, 3, 0}});
}

TEST(Placements, NestedInstancesPassTheOuterSelectNode)
{
    // 0 instances 1; 1 has child 2 that instances 3; 3 has geometry. Through 0 the
    // select node is 0 (3's own select_as is not consulted); 2 is an instance node
    // of its own too, and is expanded in table order.
    Table t(4);
    t[0].instance_of = 1;
    t[0].transform = shift(1);
    t.child(1, 2);
    t[2].instance_of = 3;
    t[2].transform = shift(2);
    t[3].has_geometry = true;
    t[3].geometry = 2;
    t[3].transform = shift(4);
    expect_placements(collect_placements(t.nodes, {}), {{3, 0, 7}, {3, 2, 6}});
}

TEST(Placements, CyclicInstancesTerminate)
{
    // 0 instances 1; 1 has a child 2 that instances 1 again, and a child 3 with geometry.
    Table t(4);
    t[0].instance_of = 1;
    t.child(1, 2);
    t[2].instance_of = 1;
    t.child(1, 3);
    t[3].has_geometry = true;
    expect_placements(collect_placements(t.nodes, {}), {{3, 0, 0}, {3, 2, 0}});
}

TEST(Placements, DeepInstanceChainsDoNotExhaustTheStack)
{
    // Node k's only child instances node k + 1, 200k levels deep.
    const std::size_t depth = 200000;
    Table t(2 * depth + 1);
    for (std::size_t k = 0; k < depth; ++k) {
        const NodeIndex target = 2 * k, inst = 2 * k + 1;
        t.child(target, inst);
        t[inst].instance_of = 2 * (k + 1);
        t[inst].transform = shift(1);
    }
    t[2 * depth].has_geometry = true;
    SceneNode top;
    top.key = t.nodes.size();
    top.instance_of = 0;
    t.nodes.push_back(top);
    const NodeIndex roots[] = {top.key};
    const std::vector<Placement> got = collect_placements(t.nodes, roots);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].geometry, 2 * depth);
    EXPECT_EQ(got[0].transform.translation.x, static_cast<double>(depth));
}

}  // namespace
}  // namespace morvalden
