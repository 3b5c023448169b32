// W. C. Thibault, B. F. Naylor, "Set operations on polyhedra using binary space partitioning trees", 1987.
#include "csg/bsp_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/error.h"
#include "core/index_room.h"

namespace morvalden {
namespace {

constexpr std::size_t kPlaneCandidates = 16;

// A sphere around a polygon: the centre of its corners and the largest
// distance of a corner from it, widened for the rounding of the distances.
struct Reach {
    Vec3 centre;
    double radius = 0.0;
};

Reach reach_of(const CsgPolygon& p) noexcept
{
    Vec3 centre{};
    for (const Vec3& v : p.vertices) centre += v;
    centre = centre / static_cast<double>(p.vertices.size());
    double radius = 0.0;
    for (const Vec3& v : p.vertices) radius = std::max(radius, distance(v, centre));
    return {centre, radius + 1e-12 * (length(centre) + radius)};
}

CsgPlane choose_plane(const std::vector<CsgPolygon>& list)
{
    const std::size_t n = list.size();
    const std::size_t step = std::max<std::size_t>(n / kPlaneCandidates, 1);
    std::array<CsgPlane, kPlaneCandidates> planes;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n && count < kPlaneCandidates; i += step) planes[count++] = list[i].plane();

    // One pass over the list for all candidates: each polygon's corners are
    // read once, whatever the number of candidates. Most polygons lie far from
    // a candidate plane, so the sphere around the polygon decides its class
    // with one dot product; the slack covers the rounding of both forms, so
    // the class is the one its corners give.
    std::array<double, kPlaneCandidates> nx{}, ny{}, nz{}, w{}, slack{}, d{};
    for (std::size_t c = 0; c < count; ++c) {
        nx[c] = planes[c].normal.x;
        ny[c] = planes[c].normal.y;
        nz[c] = planes[c].normal.z;
        w[c] = planes[c].w;
        slack[c] = kCsgPlaneEpsilon + 1e-12 * std::fabs(planes[c].w);
    }
    std::array<std::int64_t, kPlaneCandidates> balance{};  // front - back
    std::array<std::int64_t, kPlaneCandidates> spanning{};
    for (const CsgPolygon& p : list) {
        const Reach r = reach_of(p);
        for (std::size_t c = 0; c < kPlaneCandidates; ++c) d[c] = nx[c] * r.centre.x + ny[c] * r.centre.y + nz[c] * r.centre.z - w[c];
        for (std::size_t c = 0; c < count; ++c) {
            const double m = r.radius + slack[c];
            unsigned type;
            if (d[c] > m) type = kCsgFront;
            else if (d[c] < -m) type = kCsgBack;
            else type = classify_csg_polygon(planes[c], p);
            if (type == kCsgFront) ++balance[c];
            else if (type == kCsgBack) --balance[c];
            else if (type == kCsgSpanning) ++spanning[c];
        }
    }
    std::size_t best = 0;
    std::int64_t best_score = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const std::int64_t score = std::llabs(balance[c]) + 8 * spanning[c];
        if (c == 0 || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return planes[best];
}

// Files one polygon by the plane: coplanar ones into `coplanar_front` or
// `coplanar_back` by the sign of the normals' dot product, the others (or
// their pieces) into `front` and `back`.
void route(const CsgPlane& plane, CsgPolygon&& polygon, std::vector<CsgPolygon>& coplanar_front,
           std::vector<CsgPolygon>& coplanar_back, std::vector<CsgPolygon>& front, std::vector<CsgPolygon>& back)
{
    switch (classify_csg_polygon(plane, polygon)) {
    case kCsgCoplanar:
        if (dot(polygon.normal, plane.normal) > 0.0) coplanar_front.push_back(std::move(polygon));
        else coplanar_back.push_back(std::move(polygon));
        return;
    case kCsgFront:
        front.push_back(std::move(polygon));
        return;
    case kCsgBack:
        back.push_back(std::move(polygon));
        return;
    default: {
        SpanningPolygon pieces = split_spanning_csg_polygon(plane, polygon);
        if (pieces.front) front.push_back(std::move(*pieces.front));
        if (pieces.back) back.push_back(std::move(*pieces.back));
    }
    }
}

std::uint32_t new_child(BspTree& tree, std::uint32_t parent)
{
    check_index_room(tree.nodes.size(), 1, "BSP node count");
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    BspNode child;
    child.depth = tree.nodes[parent].depth + 1;
    tree.nodes.push_back(std::move(child));
    return index;
}

}  // namespace

void build_bsp_node(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons)
{
    check_index(node, tree.nodes.size(), "BSP node");
    const std::uint64_t depth_limit =
        std::uint64_t{tree.nodes[node].depth} + tree.nodes.size() + polygons.size() + 64;
    struct Work {
        std::uint32_t node;
        std::vector<CsgPolygon> polygons;
    };
    std::vector<Work> stack;
    stack.push_back({node, std::move(polygons)});
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        if (work.polygons.empty()) continue;
        {
            BspNode& at = tree.nodes[work.node];
            if (at.depth >= depth_limit) {
                for (CsgPolygon& p : work.polygons) at.polygons.push_back(std::move(p));
                continue;
            }
            if (!at.plane) at.plane = choose_plane(work.polygons);
        }
        const CsgPlane plane = *tree.nodes[work.node].plane;
        std::vector<CsgPolygon> front, back;
        {
            std::vector<CsgPolygon>& own = tree.nodes[work.node].polygons;
            for (CsgPolygon& p : work.polygons) route(plane, std::move(p), own, own, front, back);
        }
        work.polygons = {};
        // The back side is pushed first so the front side is built first.
        if (!back.empty()) {
            if (tree.nodes[work.node].back == kNoBspNode) {
                const std::uint32_t child = new_child(tree, work.node);
                tree.nodes[work.node].back = child;
            }
            stack.push_back({tree.nodes[work.node].back, std::move(back)});
        }
        if (!front.empty()) {
            if (tree.nodes[work.node].front == kNoBspNode) {
                const std::uint32_t child = new_child(tree, work.node);
                tree.nodes[work.node].front = child;
            }
            stack.push_back({tree.nodes[work.node].front, std::move(front)});
        }
    }
}

std::vector<CsgPolygon> clip_polygons(const BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons)
{
    check_index(node, tree.nodes.size(), "BSP node");
    std::vector<CsgPolygon> out;
    struct Work {
        std::uint32_t node;
        std::vector<CsgPolygon> polygons;
    };
    // Each task's output must precede that of the tasks below it on the stack:
    // a node pushes its back task, then emits its kept front list at once or
    // pushes its front task above the back one.
    std::vector<Work> stack;
    stack.push_back({node, std::move(polygons)});
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        const BspNode& at = tree.nodes[work.node];
        if (!at.plane) {
            for (CsgPolygon& p : work.polygons) out.push_back(std::move(p));
            continue;
        }
        std::vector<CsgPolygon> front, back;
        for (CsgPolygon& p : work.polygons) route(*at.plane, std::move(p), front, back, front, back);
        work.polygons = {};
        const std::uint32_t front_child = at.front, back_child = at.back;
        if (back_child != kNoBspNode && !back.empty()) stack.push_back({back_child, std::move(back)});
        if (front_child != kNoBspNode) {
            if (!front.empty()) stack.push_back({front_child, std::move(front)});
        } else {
            for (CsgPolygon& p : front) out.push_back(std::move(p));
        }
    }
    return out;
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
    for (BspNode& n : tree.nodes) {
        if (!n.polygons.empty()) n.polygons = clip_polygons(other, 0, std::move(n.polygons));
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

std::uint32_t bsp_tree_depth(const BspTree& tree) noexcept
{
    std::uint32_t depth = 0;
    for (const BspNode& n : tree.nodes) depth = std::max(depth, n.depth + 1);
    return depth;
}

}  // namespace morvalden
