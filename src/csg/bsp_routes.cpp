#include "csg/bsp_routes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace morvalden {
namespace {

// Runs shorter than this are walked node by node.
constexpr std::uint32_t kLongRun = 16;

std::uint32_t child(const BspNode& n, unsigned side) noexcept { return side == kCsgFront ? n.front : n.back; }

double abs_sum(Vec3 v) noexcept { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

}  // namespace

BspRoutes::BspRoutes(const BspTree& tree) : tree_(tree)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    double w_max = 0.0;
    for (const BspNode& n : tree.nodes) {
        for (const CsgPolygon& p : n.polygons) {
            for (const Vec3& v : p.vertices) {
                if (!is_finite(v)) continue;
                lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
                hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
            }
        }
        if (n.plane && std::isfinite(n.plane->w)) w_max = std::max(w_max, std::fabs(n.plane->w));
    }
    origin_ = lo.x <= hi.x ? (lo + hi) * 0.5 : Vec3{};
    scale_ = abs_sum(origin_) + w_max;
    bounds_.emplace_back();  // index 0: no segment tree
    index_side(tree, kCsgFront, sides_[0]);
    index_side(tree, kCsgBack, sides_[1]);

    rank_.assign(tree.nodes.size(), 0);
    std::vector<std::uint32_t> stack{0};
    std::uint32_t next = 0;
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        rank_[at] = next++;
        const BspNode& n = tree.nodes[at];
        if (n.back != kNoBspNode) stack.push_back(n.back);
        if (n.front != kNoBspNode) stack.push_back(n.front);
    }
}

void BspRoutes::index_side(const BspTree& tree, unsigned side, Side& out)
{
    const std::size_t count = tree.nodes.size();
    out.run_of.assign(count, 0);
    out.index_of.assign(count, 0);
    std::vector<std::uint8_t> continues(count, 0);
    for (const BspNode& n : tree.nodes) {
        const std::uint32_t c = child(n, side);
        if (c != kNoBspNode) continues[c] = 1;
    }
    for (std::uint32_t head = 0; head < count; ++head) {
        if (continues[head]) continue;
        Run run;
        run.first = static_cast<std::uint32_t>(out.nodes.size());
        for (std::uint32_t at = head; at != kNoBspNode; at = child(tree.nodes[at], side)) {
            out.run_of[at] = static_cast<std::uint32_t>(out.runs.size());
            out.index_of[at] = run.length++;
            out.nodes.push_back(at);
        }
        if (run.length >= kLongRun) {
            run.leaves = std::bit_ceil(run.length);
            run.tree = static_cast<std::uint32_t>(bounds_.size());
            bounds_.resize(bounds_.size() + 2 * std::size_t{run.leaves});
            Bound* b = bounds_.data() + run.tree;
            for (std::uint32_t i = 0; i < run.length; ++i) {
                Bound& leaf = b[run.leaves + i];
                const BspNode& n = tree.nodes[out.nodes[run.first + i]];
                leaf.empty = false;
                // A plane of rounding garbage is left to the exact test.
                if (!n.plane || !is_finite(n.plane->normal) || !std::isfinite(n.plane->w)) {
                    leaf.blocked = true;
                    continue;
                }
                leaf.nlo = leaf.nhi = n.plane->normal;
                leaf.wlo = leaf.whi = n.plane->w - dot(n.plane->normal, origin_);
            }
            for (std::uint32_t k = run.leaves - 1; k >= 1; --k) {
                const Bound& l = b[2 * k];
                const Bound& r = b[2 * k + 1];
                Bound& m = b[k];
                if (l.empty || r.empty) {
                    m = l.empty ? r : l;
                    continue;
                }
                m.empty = false;
                m.blocked = l.blocked || r.blocked;
                m.nlo = {std::min(l.nlo.x, r.nlo.x), std::min(l.nlo.y, r.nlo.y), std::min(l.nlo.z, r.nlo.z)};
                m.nhi = {std::max(l.nhi.x, r.nhi.x), std::max(l.nhi.y, r.nhi.y), std::max(l.nhi.z, r.nhi.z)};
                m.wlo = std::min(l.wlo, r.wlo);
                m.whi = std::max(l.whi, r.whi);
            }
        }
        out.runs.push_back(run);
    }
}

std::int64_t BspRoutes::first_stop(const Run& run, unsigned side, std::uint32_t from, Vec3 c, double radius,
                                   double slack) const
{
    const Bound* b = bounds_.data() + run.tree;
    // The centre's farthest reach to the side's far end over a box of
    // normals: each product takes the end of the box that the sign of the
    // centre's coordinate picks, which is the larger (towards the back) or
    // the smaller (towards the front) of the two products, and so the same
    // number, picked once for the whole walk.
    const bool back = side == kCsgBack;
    const bool hx = (c.x >= 0.0) == back, hy = (c.y >= 0.0) == back, hz = (c.z >= 0.0) == back;
    const double limit = kCsgPlaneEpsilon + slack;
    const auto passes = [&](const Bound& n) {
        if (n.empty) return true;
        if (n.blocked) return false;
        const double e = (hx ? n.nhi.x : n.nlo.x) * c.x + (hy ? n.nhi.y : n.nlo.y) * c.y + (hz ? n.nhi.z : n.nlo.z) * c.z;
        return back ? e - n.wlo + radius < -limit : e - n.whi - radius > limit;
    };
    // A bound holds its leaves' bounds, so a passing subtree is passed whole.
    // The walk starts at the leaf of `from` and climbs only as far as the
    // stretch it skips is long, so a polygon that stops soon costs a few tests
    // whatever the run's length. A failing bound may still have both halves
    // pass (its box is looser than theirs), so a descent can turn right again.
    std::uint32_t k = run.leaves + from;
    while (true) {
        if (!passes(b[k])) {
            if (k >= run.leaves) return k - run.leaves;
            k = 2 * k;
            continue;
        }
        while (k & 1u) k >>= 1;
        if (k == 0) return -1;
        ++k;
    }
}

std::uint32_t BspRoutes::skip(std::uint32_t node, unsigned side, const PolygonReach& reach, std::uint32_t& last) const
{
    const Side& s = sides_[side == kCsgFront ? 0 : 1];
    const Run& run = s.runs[s.run_of[node]];
    const std::uint32_t from = s.index_of[node];
    last = s.nodes[run.first + run.length - 1];
    if (run.tree == 0) {
        for (std::uint32_t i = from; i < run.length; ++i) {
            const std::uint32_t at = s.nodes[run.first + i];
            const BspNode& n = tree_.nodes[at];
            if (!n.plane || reach_side(*n.plane, reach) != side) return at;
        }
        return kNoBspNode;
    }
    const Vec3 c = reach.centre - origin_;
    // The bounds are looser than one plane's test, and the rounding of the
    // shifted centre and offsets is covered by a slack relative to the sizes.
    const double slack = 1e-10 * (abs_sum(c) + reach.radius + scale_);
    const std::int64_t stop = first_stop(run, side, from, c, reach.radius, slack);
    return stop < 0 ? kNoBspNode : s.nodes[run.first + static_cast<std::uint32_t>(stop)];
}

}  // namespace morvalden
