#include "csg/bsp_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "csg/csg_boolean.h"
#include "csg/mesh_primitives.h"
#include "csg/polygon_mesh.h"
#include "support/thread_sanitizer.h"

namespace morvalden {
namespace {

// The tree operations as plainly as they can be written: every candidate
// plane scored by a pass over the whole list, every polygon split node by
// node. The real ones keep long lists in a hierarchy of boxes and let
// polygons skip runs of planes; they must give the same trees and lists,
// bit for bit.
struct PlainNode {
    std::optional<CsgPlane> plane;
    std::vector<CsgPolygon> polygons;
    int front = -1, back = -1;
};

CsgPlane plain_plane(const std::vector<CsgPolygon>& list)
{
    const std::size_t step = std::max<std::size_t>(list.size() / 16, 1);
    CsgPlane best;
    long long best_score = -1;
    for (std::size_t i = 0, k = 0; i < list.size() && k < 16; i += step, ++k) {
        long long front = 0, back = 0, spanning = 0;
        for (const CsgPolygon& p : list) {
            const unsigned type = classify_csg_polygon(list[i].plane(), p);
            front += type == kCsgFront;
            back += type == kCsgBack;
            spanning += type == kCsgSpanning;
        }
        if (front == 0 && spanning == 0) return list[i].plane();
        const long long score = std::llabs(front - back) + 8 * spanning;
        if (best_score < 0 || score < best_score) {
            best = list[i].plane();
            best_score = score;
        }
    }
    return best;
}

// Sorts one split into the lists of a build (coplanar ones kept) or a clip.
void file(const CsgPlane& plane, const CsgPolygon& p, std::vector<CsgPolygon>* own, std::vector<CsgPolygon>& front,
          std::vector<CsgPolygon>& back)
{
    const PolygonSplit split = split_csg_polygon(plane, p);
    if (const auto* s = std::get_if<CoplanarFront>(&split)) (own ? *own : front).push_back(s->polygon);
    else if (const auto* s = std::get_if<CoplanarBack>(&split)) (own ? *own : back).push_back(s->polygon);
    else if (const auto* s = std::get_if<FrontPolygon>(&split)) front.push_back(s->polygon);
    else if (const auto* s = std::get_if<BackPolygon>(&split)) back.push_back(s->polygon);
    else {
        const auto& parts = std::get<SpanningPolygon>(split);
        if (parts.front) front.push_back(*parts.front);
        if (parts.back) back.push_back(*parts.back);
    }
}

void plain_build(std::vector<PlainNode>& tree, int node, std::vector<CsgPolygon> list)
{
    if (list.empty()) return;
    if (!tree[node].plane) tree[node].plane = plain_plane(list);
    std::vector<CsgPolygon> front, back;
    for (const CsgPolygon& p : list) file(*tree[node].plane, p, &tree[node].polygons, front, back);
    for (auto [side, sub] : {std::pair{&PlainNode::front, &front}, std::pair{&PlainNode::back, &back}}) {
        if (sub->empty()) continue;
        if (tree[node].*side < 0) {
            tree[node].*side = static_cast<int>(tree.size());
            tree.emplace_back();
        }
        plain_build(tree, tree[node].*side, std::move(*sub));
    }
}

// A clip's parts, each with the polygon it came from and whether it was cut.
struct PlainPart {
    CsgPolygon polygon;
    std::size_t source = 0;
    bool cut = false;
};

std::vector<PlainPart> plain_clip_parts(const std::vector<PlainNode>& tree, int node,
                                          const std::vector<PlainPart>& list, std::vector<bool>& lost)
{
    if (!tree[node].plane) return list;
    std::vector<PlainPart> front, back;
    for (const PlainPart& part : list) {
        std::vector<CsgPolygon> f, b;
        file(*tree[node].plane, part.polygon, nullptr, f, b);
        const bool cut = part.cut || classify_csg_polygon(*tree[node].plane, part.polygon) == kCsgSpanning;
        for (CsgPolygon& p : f) front.push_back({std::move(p), part.source, cut});
        for (CsgPolygon& p : b) back.push_back({std::move(p), part.source, cut});
    }
    if (tree[node].front >= 0) front = plain_clip_parts(tree, tree[node].front, front, lost);
    if (tree[node].back >= 0) back = plain_clip_parts(tree, tree[node].back, back, lost);
    else {
        for (const PlainPart& part : back) lost[part.source] = true;
        back.clear();
    }
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// A polygon that was cut but lost no part comes out whole, where its first
// part would be.
std::vector<CsgPolygon> plain_clip(const std::vector<PlainNode>& tree, int node, const std::vector<CsgPolygon>& list)
{
    std::vector<PlainPart> parts;
    for (std::size_t i = 0; i < list.size(); ++i) parts.push_back({list[i], i, false});
    std::vector<bool> lost(list.size(), false), placed(list.size(), false);
    std::vector<CsgPolygon> out;
    for (PlainPart& part : plain_clip_parts(tree, node, parts, lost)) {
        if (!part.cut || lost[part.source]) out.push_back(std::move(part.polygon));
        else if (!placed[part.source]) {
            out.push_back(list[part.source]);
            placed[part.source] = true;
        }
    }
    return out;
}

void plain_invert(std::vector<PlainNode>& tree)
{
    for (PlainNode& n : tree) {
        for (CsgPolygon& p : n.polygons) flip_csg_polygon(p);
        if (n.plane) *n.plane = {-n.plane->normal, -n.plane->w};
        std::swap(n.front, n.back);
    }
}

// Walks both trees side by side.
void expect_same_tree(const BspTree& tree, const std::vector<PlainNode>& plain)
{
    std::size_t nodes = 0;
    std::vector<std::pair<std::uint32_t, int>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        ++nodes;
        const BspNode& n = tree.nodes[a];
        ASSERT_EQ(n.plane, plain[b].plane) << "node " << nodes;
        ASSERT_EQ(n.polygons, plain[b].polygons) << "node " << nodes;
        ASSERT_EQ(n.front == kNoBspNode, plain[b].front < 0) << "node " << nodes;
        ASSERT_EQ(n.back == kNoBspNode, plain[b].back < 0) << "node " << nodes;
        if (n.front != kNoBspNode) stack.push_back({n.front, plain[b].front});
        if (n.back != kNoBspNode) stack.push_back({n.back, plain[b].back});
    }
    EXPECT_EQ(nodes, tree.nodes.size());
}

using test::kUnderThreadSanitizer;

TEST(BspTree, LongListsAndSkippedRunsGiveTheTreesOfThePlainRule)
{
    // A convex operand (a chain of nodes, each list scored in the hierarchy)
    // and a concave one (branching trees), overlapping so that polygons cross
    // planes on the way down. The plain rule is quadratic in a chain's length;
    // ThreadSanitizer makes every step of it many times slower, so there the
    // operands are smaller (still past the sizes where the fast paths start).
    const std::size_t segments = kUnderThreadSanitizer ? 24 : 40;
    const std::vector<CsgPolygon> sphere = mesh_to_csg_polygons(mesh_sphere({0, 0, 0}, segments, 1.0));
    const std::vector<CsgPolygon> notched = csg_boolean(
        mesh_to_csg_polygons(mesh_cylinder(frame_from_axis_placement({0.3, 0, -1.5}, {0, 0, 1}), segments, 3, 0.6)),
        mesh_to_csg_polygons(mesh_box({{0.2, -0.2, -0.5}}, 1, 0.4, 0.7)), CsgOperation::difference);
    ASSERT_GT(sphere.size(), kUnderThreadSanitizer ? 500u : 1000u);
    ASSERT_GT(notched.size(), 100u);

    for (const auto& [first, second] : {std::pair{&sphere, &notched}, std::pair{&notched, &sphere}}) {
        BspTree tree;
        std::vector<PlainNode> plain(1);
        build_bsp_node(tree, 0, *first);
        plain_build(plain, 0, *first);
        expect_same_tree(tree, plain);

        // Clipping through the tree and through its inverse, whose chains run
        // along front children.
        EXPECT_EQ(clip_polygons(tree, 0, *second), plain_clip(plain, 0, *second));
        invert_bsp_tree(tree);
        plain_invert(plain);
        EXPECT_EQ(clip_polygons(tree, 0, *second), plain_clip(plain, 0, *second));

        // Building into the built tree: through its planes, then fresh subtrees.
        build_bsp_node(tree, 0, *second);
        plain_build(plain, 0, *second);
        expect_same_tree(tree, plain);
    }
}

TEST(BspTree, ShortSoupsGiveTheTreesOfThePlainRule)
{
    // Lists below the length of the hierarchy, of triangles strewn at random:
    // most planes cross many triangles, so parts are scored as candidates
    // in the nodes below the split that made them, where the classes kept
    // for whole polygons must not stand in for theirs.
    std::uint64_t state = 7;
    const auto coordinate = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    };
    std::size_t polygons = 0, nodes = 0;
    for (const std::size_t count : {2u, 5u, 16u, 17u, 33u, 63u}) {
        std::vector<CsgPolygon> soup;
        while (soup.size() < count) {
            std::vector<Vec3> corners;
            for (int k = 0; k < 3; ++k) corners.push_back({coordinate(), coordinate(), coordinate()});
            if (std::optional<CsgPolygon> p = csg_polygon_plane(std::move(corners))) soup.push_back(std::move(*p));
        }
        BspTree tree;
        std::vector<PlainNode> plain(1);
        build_bsp_node(tree, 0, soup);
        plain_build(plain, 0, soup);
        SCOPED_TRACE(count);
        expect_same_tree(tree, plain);
        polygons += count;
        nodes += tree.nodes.size();  // one a polygon or part, as no two triangles share a plane
    }
    EXPECT_GT(nodes, polygons + 100) << "too few triangles were split";
}

}  // namespace
}  // namespace morvalden
