// W. C. Thibault, B. F. Naylor, "Set operations on polyhedra using binary space partitioning trees", 1987.
#include "csg/bsp_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/index_room.h"
#include "csg/bsp_polygon_set.h"
#include "csg/bsp_routes.h"
#include "csg/bsp_short_list.h"
#include "csg/polygon_reach.h"

namespace morvalden {
namespace {

// Lists at least this long are kept in a BspPolygonSet; shorter ones are
// built by build_bsp_short_list.
constexpr std::size_t kSetThreshold = 64;
static_assert(kSetThreshold <= kMostBspShortList + 1);

std::size_t best_candidate(const std::array<std::int64_t, kBspPlaneCandidates>& balance,
                           const std::array<std::int64_t, kBspPlaneCandidates>& spanning, std::size_t count)
{
    std::size_t best = 0;
    std::int64_t best_score = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const std::int64_t score = std::llabs(balance[c]) + 8 * spanning[c];
        if (c == 0 || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return best;
}

// The plane of a node whose list is a set: the best of at most 16 members
// spread evenly over it. Also the winner's counts and position.
CsgPlane choose_plane(const BspArena& arena, BspPolygonSet& set, BspCounts& counts, std::uint32_t& winner)
{
    const std::size_t n = set.size();
    const std::size_t step = std::max<std::size_t>(n / kBspPlaneCandidates, 1);
    std::array<CsgPlane, kBspPlaneCandidates> planes;
    std::array<std::uint32_t, kBspPlaneCandidates> positions;
    std::array<BspCounts, kBspPlaneCandidates> all;
    std::array<std::int64_t, kBspPlaneCandidates> balance{}, spanning{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < n && count < kBspPlaneCandidates; i += step) {
        const std::uint32_t position = set.position_at(i);
        positions[count] = position;
        planes[count] = arena.polygons[set.slot(position)].plane();
        all[count] = set.count_member(arena, position);
        balance[count] = all[count].front - all[count].back;
        spanning[count] = all[count].spanning;
        ++count;
        // Nothing in front of it or across it: taken at once.
        if (all[count - 1].front == 0 && all[count - 1].spanning == 0) {
            counts = all[count - 1];
            winner = position;
            return planes[count - 1];
        }
    }
    const std::size_t best = best_candidate(balance, spanning, count);
    counts = all[best];
    winner = positions[best];
    return planes[best];
}

std::vector<CsgPolygon> take(BspArena& arena, const std::vector<BspMember>& members)
{
    std::vector<CsgPolygon> out;
    out.reserve(members.size());
    for (const BspMember& m : members) out.push_back(std::move(arena.polygons[m.slot]));
    return out;
}

// Builds the subtree of a node that has no plane yet.
void build_fresh(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons, std::uint64_t depth_limit)
{
    struct Work {
        std::uint32_t node;
        std::vector<CsgPolygon> polygons;
        std::unique_ptr<BspPolygonSet> set;  // instead of `polygons`
    };
    BspArena arena;
    const auto to_set = [&](std::vector<CsgPolygon> list) {
        std::vector<BspMember> members;
        members.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            members.push_back({static_cast<std::uint32_t>(i), arena.add(std::move(list[i]))});
        }
        return std::make_unique<BspPolygonSet>(arena, std::move(members));
    };
    std::vector<Work> stack;
    if (polygons.size() >= kSetThreshold) stack.push_back({node, {}, to_set(std::move(polygons))});
    else stack.push_back({node, std::move(polygons), nullptr});
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        if (work.set && work.set->size() < kSetThreshold) {
            work.polygons = take(arena, work.set->members());
            work.set.reset();
        }
        if (!work.set) {
            // Its whole subtree is built before the rest of the stack, as
            // this loop would build it.
            build_bsp_short_list(tree, work.node, std::move(work.polygons), depth_limit);
            continue;
        }
        BspPolygonSet& set = *work.set;
        if (tree.nodes[work.node].depth >= depth_limit) {
            std::vector<CsgPolygon> all = take(arena, set.members());
            for (CsgPolygon& p : all) tree.nodes[work.node].polygons.push_back(std::move(p));
            continue;
        }
        BspCounts counts;
        std::uint32_t winner = 0;
        const CsgPlane plane = choose_plane(arena, set, counts, winner);
        tree.nodes[work.node].plane = plane;
        // The larger side keeps the set; the other side's polygons leave it.
        const unsigned keep = counts.back >= counts.front ? kCsgBack : kCsgFront;
        std::vector<BspMember> coplanar, other;
        if (keep != kCsgBack || !set.split_by_note(winner, coplanar)) set.split(arena, plane, keep, coplanar, other);
        {
            std::vector<CsgPolygon>& own = tree.nodes[work.node].polygons;
            for (const BspMember& m : coplanar) own.push_back(std::move(arena.polygons[m.slot]));
        }
        Work kept{kNoBspNode, {}, std::move(work.set)};
        Work moved{kNoBspNode, {}, nullptr};
        if (other.size() >= kSetThreshold) moved.set = std::make_unique<BspPolygonSet>(arena, std::move(other));
        else moved.polygons = take(arena, other);
        const bool has_kept = kept.set->size() > 0;
        const bool has_moved = moved.set ? moved.set->size() > 0 : !moved.polygons.empty();
        Work& front = keep == kCsgFront ? kept : moved;
        Work& back = keep == kCsgFront ? moved : kept;
        const bool has_front = keep == kCsgFront ? has_kept : has_moved;
        const bool has_back = keep == kCsgFront ? has_moved : has_kept;
        if (has_back) {
            back.node = add_bsp_child(tree, work.node, kCsgBack);
            stack.push_back(std::move(back));
        }
        if (has_front) {
            front.node = add_bsp_child(tree, work.node, kCsgFront);
            stack.push_back(std::move(front));
        }
    }
}

// Where a polygon or a piece of it ends up when routed down a built tree:
// in a node's own list (kCsgCoplanar, only when building), at a missing
// front or back child (kCsgFront, kCsgBack), or at a node without a plane
// (kCsgSpanning).
struct Arrival {
    std::uint32_t node;
    unsigned where;
    CsgPolygon polygon;
    bool met_plane = false;  // a clip met a plane the polygon or a part of it lies in
};

// Routes one polygon down the tree from `start`, each piece on its own path;
// runs of nodes that have a piece wholly on one side are skipped. A clip
// sends coplanar polygons on by the facing of their normals; a build keeps
// them in the node.
struct RoutePiece {
    std::uint32_t node;
    CsgPolygon polygon;
};

// `stack` is scratch space, empty between calls, kept by the caller so that
// routing many polygons allocates it once.
void route_down(const BspTree& tree, const BspRoutes& routes, std::uint32_t start, CsgPolygon polygon, bool building,
                std::vector<Arrival>& out, std::vector<RoutePiece>& stack, std::optional<CsgPolygon>* whole = nullptr,
                bool* met_plane = nullptr)
{
    using Piece = RoutePiece;
    stack.push_back({start, std::move(polygon)});
    while (!stack.empty()) {
        Piece piece = std::move(stack.back());
        stack.pop_back();
        const PolygonReach reach = polygon_reach(piece.polygon);
        std::uint32_t at = piece.node;
        while (true) {
            const BspNode& n = tree.nodes[at];
            if (!n.plane) {
                out.push_back({at, kCsgSpanning, std::move(piece.polygon)});
                break;
            }
            unsigned type = classify_with_reach(*n.plane, piece.polygon, reach);
            if (type == kCsgCoplanar) {
                if (building) {
                    out.push_back({at, kCsgCoplanar, std::move(piece.polygon)});
                    break;
                }
                if (met_plane) *met_plane = true;
                type = dot(piece.polygon.normal, n.plane->normal) > 0.0 ? kCsgFront : kCsgBack;
            }
            if (type == kCsgSpanning) {
                SpanningPolygon pieces = split_spanning_csg_polygon(*n.plane, piece.polygon);
                if (whole && !*whole) *whole = std::move(piece.polygon);
                if (pieces.back) {
                    if (n.back == kNoBspNode) out.push_back({at, kCsgBack, std::move(*pieces.back)});
                    else stack.push_back({n.back, std::move(*pieces.back)});
                }
                if (pieces.front) {
                    if (n.front == kNoBspNode) out.push_back({at, kCsgFront, std::move(*pieces.front)});
                    else stack.push_back({n.front, std::move(*pieces.front)});
                }
                break;
            }
            const std::uint32_t next = type == kCsgFront ? n.front : n.back;
            if (next == kNoBspNode) {
                out.push_back({at, type, std::move(piece.polygon)});
                break;
            }
            std::uint32_t last = kNoBspNode;
            const std::uint32_t stop = routes.skip(next, type, reach, last);
            if (stop == kNoBspNode) {
                out.push_back({last, type, std::move(piece.polygon)});
                break;
            }
            at = stop;
        }
    }
}

// Scratch space of a clip, kept across the many small lists of a tree's
// nodes so that clipping them allocates it once.
struct ClipScratch {
    std::vector<Arrival> arrivals;
    std::vector<RoutePiece> stack;
};

// Whether every corner lies beyond the plane tolerance on one side of the
// box, along one axis. NaN corners are never apart.
bool apart_from(const CsgPolygon& polygon, const Box3& box) noexcept
{
    constexpr double slack = kCsgPlaneEpsilon;
    bool below[3] = {true, true, true}, above[3] = {true, true, true};
    for (const Vec3& v : polygon.vertices) {
        below[0] = below[0] && v.x < box.min.x - slack;
        below[1] = below[1] && v.y < box.min.y - slack;
        below[2] = below[2] && v.z < box.min.z - slack;
        above[0] = above[0] && v.x > box.max.x + slack;
        above[1] = above[1] && v.y > box.max.y + slack;
        above[2] = above[2] && v.z > box.max.z + slack;
    }
    return below[0] || below[1] || below[2] || above[0] || above[1] || above[2];
}

// Replaces the polygons by their parts that the subtree of `node` keeps.
// With `outside`, a polygon apart from its box is not routed: kept whole
// ahead of the rest, or dropped when its `keeps` is false. With `marks`,
// the polygons routed (after `only`, those marked in it) leave a mark each
// for every part kept: whether the route met a plane it lies in; a polygon
// not marked in `only` is kept as it is, ahead of the rest.
void clip_in_place(const BspTree& tree, const BspRoutes& routes, std::uint32_t node, std::vector<CsgPolygon>& polygons,
                   ClipScratch& scratch, const SolidOutside* outside = nullptr, std::vector<std::uint8_t>* marks = nullptr,
                   const std::vector<std::uint8_t>* only = nullptr)
{
    std::vector<Arrival>& arrivals = scratch.arrivals;
    arrivals.clear();
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        CsgPolygon& p = polygons[i];
        if (only && !(*only)[i]) {
            arrivals.push_back({node, kCsgFront, std::move(p)});
            continue;
        }
        if (outside && apart_from(p, outside->box)) {
            if (outside->keeps) arrivals.push_back({node, kCsgFront, std::move(p)});
            continue;
        }
        // A polygon cut into parts that are all kept stays whole: its
        // parts would only add corners and triangles.
        const std::size_t before = arrivals.size();
        std::optional<CsgPolygon> whole;
        bool met_plane = false;
        route_down(tree, routes, node, std::move(p), false, arrivals, scratch.stack, &whole, &met_plane);
        for (std::size_t k = before; k < arrivals.size(); ++k) arrivals[k].met_plane = met_plane;
        if (!whole) continue;
        bool all_kept = true;
        for (std::size_t k = before; k < arrivals.size(); ++k) all_kept = all_kept && arrivals[k].where != kCsgBack;
        if (!all_kept) continue;
        arrivals[before].polygon = std::move(*whole);
        arrivals.resize(before + 1);
    }
    polygons.clear();
    // What each node keeps, in the order of the nodes' ranks; within a node
    // in list order, which is the order the polygons were routed in, since a
    // node never receives two pieces of one polygon.
    std::erase_if(arrivals, [](const Arrival& a) { return a.where == kCsgBack; });
    const std::vector<std::uint32_t>& rank = routes.rank();
    // A node's list is mostly a polygon or two: their few arrivals are put
    // in order by insertion, which keeps equal ranks in list order as the
    // stable sort of a long list does.
    constexpr std::size_t kInsertionSort = 16;
    if (arrivals.size() <= kInsertionSort) {
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            const std::uint32_t key = rank[arrivals[i].node];
            std::size_t j = i;
            if (!(key < rank[arrivals[j - 1].node])) continue;
            Arrival moving = std::move(arrivals[i]);
            while (j > 0 && key < rank[arrivals[j - 1].node]) {
                arrivals[j] = std::move(arrivals[j - 1]);
                --j;
            }
            arrivals[j] = std::move(moving);
        }
    } else {
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [&](const Arrival& a, const Arrival& b) { return rank[a.node] < rank[b.node]; });
    }
    polygons.reserve(arrivals.size());
    for (Arrival& a : arrivals) polygons.push_back(std::move(a.polygon));
    if (marks) {
        marks->clear();
        for (const Arrival& a : arrivals) marks->push_back(a.met_plane);
    }
}

}  // namespace

std::uint32_t add_bsp_child(BspTree& tree, std::uint32_t parent, unsigned side)
{
    check_index_room(tree.nodes.size(), 1, "BSP node count");
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    BspNode child;
    child.depth = tree.nodes[parent].depth + 1;
    tree.nodes.push_back(std::move(child));
    (side == kCsgFront ? tree.nodes[parent].front : tree.nodes[parent].back) = index;
    return index;
}

void build_bsp_node(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons)
{
    check_index(node, tree.nodes.size(), "BSP node");
    if (polygons.empty()) return;
    // Each node of a path takes a plane that no ancestor has, so a path is
    // never longer than the planes at hand; the limit only stops input whose
    // rounding exceeds the plane tolerance.
    const std::uint64_t depth_limit =
        std::uint64_t{tree.nodes[node].depth} + tree.nodes.size() + polygons.size() + 64;
    if (!tree.nodes[node].plane) {
        build_fresh(tree, node, std::move(polygons), depth_limit);
        return;
    }
    // Through the planes the tree has, then a fresh subtree for every missing
    // child that receives polygons.
    std::vector<Arrival> arrivals;
    {
        const BspRoutes routes(tree);
        std::vector<RoutePiece> stack;
        for (CsgPolygon& p : polygons) route_down(tree, routes, node, std::move(p), true, arrivals, stack);
    }
    polygons = {};
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
        return a.node != b.node ? a.node < b.node : a.where < b.where;
    });
    for (std::size_t i = 0; i < arrivals.size();) {
        std::size_t j = i;
        std::vector<CsgPolygon> list;
        while (j < arrivals.size() && arrivals[j].node == arrivals[i].node && arrivals[j].where == arrivals[i].where) {
            list.push_back(std::move(arrivals[j].polygon));
            ++j;
        }
        const std::uint32_t at = arrivals[i].node;
        switch (arrivals[i].where) {
        case kCsgCoplanar:
            for (CsgPolygon& p : list) tree.nodes[at].polygons.push_back(std::move(p));
            break;
        case kCsgSpanning:
            build_fresh(tree, at, std::move(list), depth_limit);
            break;
        default:
            build_fresh(tree, add_bsp_child(tree, at, arrivals[i].where), std::move(list), depth_limit);
        }
        i = j;
    }
}

std::vector<CsgPolygon> clip_polygons(const BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons)
{
    check_index(node, tree.nodes.size(), "BSP node");
    const BspRoutes routes(tree);
    ClipScratch scratch;
    clip_in_place(tree, routes, node, polygons, scratch);
    return polygons;
}

void invert_bsp_tree(BspTree& tree)
{
    for (BspNode& n : tree.nodes) {
        for (CsgPolygon& p : n.polygons) flip_csg_polygon(p);
        if (n.plane) *n.plane = {-n.plane->normal, -n.plane->w};
        std::swap(n.front, n.back);
    }
}

void clip_bsp_to(BspTree& tree, const BspTree& other)
{
    const BspRoutes routes(other);
    ClipScratch scratch;
    for (BspNode& n : tree.nodes) {
        if (!n.polygons.empty()) clip_in_place(other, routes, 0, n.polygons, scratch);
    }
}

void clip_bsp_to(BspTree& tree, const BspTree& other, const SolidOutside& outside, BspPlaneMarks* marks,
                 bool only_marked)
{
    const BspRoutes routes(other);
    ClipScratch scratch;
    if (marks) marks->resize(tree.nodes.size());
    std::vector<std::uint8_t> only;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        BspNode& n = tree.nodes[i];
        if (n.polygons.empty()) continue;
        if (!marks) {
            clip_in_place(other, routes, 0, n.polygons, scratch, &outside);
            continue;
        }
        std::vector<std::uint8_t>& node_marks = (*marks)[i];
        if (only_marked) {
            if (std::find(node_marks.begin(), node_marks.end(), std::uint8_t{1}) == node_marks.end()) continue;
            only.swap(node_marks);
            clip_in_place(other, routes, 0, n.polygons, scratch, &outside, &node_marks, &only);
        } else {
            clip_in_place(other, routes, 0, n.polygons, scratch, &outside, &node_marks);
        }
    }
}

std::vector<CsgPolygon> all_polygons(const BspTree& tree)
{
    std::vector<CsgPolygon> out;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const BspNode& n = tree.nodes[stack.back()];
        out.insert(out.end(), n.polygons.begin(), n.polygons.end());
        if (n.front != kNoBspNode) stack.back() = n.front;
        else stack.pop_back();
        if (n.back != kNoBspNode) stack.push_back(n.back);
    }
    return out;
}

std::vector<CsgPolygon> take_all_polygons(BspTree& tree)
{
    std::size_t total = 0;
    for (const BspNode& n : tree.nodes) total += n.polygons.size();
    std::vector<CsgPolygon> out;
    out.reserve(total);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        BspNode& n = tree.nodes[stack.back()];
        for (CsgPolygon& p : n.polygons) out.push_back(std::move(p));
        n.polygons.clear();
        if (n.front != kNoBspNode) stack.back() = n.front;
        else stack.pop_back();
        if (n.back != kNoBspNode) stack.push_back(n.back);
    }
    return out;
}

std::uint32_t bsp_tree_depth(const BspTree& tree) noexcept
{
    std::uint32_t depth = 0;
    for (const BspNode& n : tree.nodes) depth = std::max(depth, n.depth + 1);
    return depth;
}

}  // namespace morvalden
