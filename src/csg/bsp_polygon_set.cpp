#include "csg/bsp_polygon_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/index_room.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kLeafSize = 8;

void polygon_box(const CsgPolygon& p, Vec3& lo, Vec3& hi) noexcept
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    lo = {inf, inf, inf};
    hi = {-inf, -inf, -inf};
    // NaN coordinates stay out of the box; they class as coplanar, which adds nothing to a polygon's class.
    for (const Vec3& v : p.vertices) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
}

Vec3 min3(Vec3 a, Vec3 b) noexcept { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max3(Vec3 a, Vec3 b) noexcept { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// A box's centre, half sizes and slack, after its bounds or slab changed.
template <class Node>
void set_box(Node& node, Vec3 lo, Vec3 hi) noexcept
{
    node.c = (lo + hi) * 0.5;
    node.h = (hi - lo) * 0.5;
    // The rounding of the centre, the half sizes and the dot products below,
    // with room to spare.
    node.slack = 1e-10 * (std::fabs(node.c.x) + std::fabs(node.c.y) + std::fabs(node.c.z) + node.h.x + node.h.y +
                          node.h.z + std::fabs(node.a) + std::fabs(node.b));
}

}  // namespace

// One plane as the node tests use it.
struct BspPolygonSet::Query {
    CsgPlane plane;
    Vec3 abs_normal;
    double slack;  // the tolerance and the plane's own share of the rounding slack

    explicit Query(const CsgPlane& p) noexcept
        : plane(p), abs_normal{std::fabs(p.normal.x), std::fabs(p.normal.y), std::fabs(p.normal.z)},
          slack(kCsgPlaneEpsilon + 1e-10 * std::fabs(p.w))
    {
    }
};

// kCsgFront or kCsgBack when every polygon below the node lies on that side
// beyond the tolerance, else kCsgSpanning (undecided). A patch of a smooth
// surface is thin along its mean normal, so a plane nearly parallel to the
// patch, which its box would cross, may still pass clear of the slab: the
// plane's normal n is split into l axis, l = n . axis, which the slab
// bounds, and a rest, which the box bounds. A node with a slab is tested by
// it alone: the box alone seldom decides more, and the nodes a count visits
// mostly stay undecided, so a second test costs more than it saves.
[[gnu::always_inline]] inline unsigned BspPolygonSet::side_of(const Node& node, const Query& q) const noexcept
{
    const Vec3 n = q.plane.normal;
    const double slack = q.slack + node.slack;
    const double l = n.x * node.axis.x + n.y * node.axis.y + n.z * node.axis.z;
    if (l == 0.0) {
        const double mid = n.x * node.c.x + n.y * node.c.y + n.z * node.c.z - q.plane.w;
        const double reach = q.abs_normal.x * node.h.x + q.abs_normal.y * node.h.y + q.abs_normal.z * node.h.z;
        if (mid - reach > slack) return kCsgFront;
        if (mid + reach < -slack) return kCsgBack;
        return kCsgSpanning;
    }
    const Vec3 u = n - node.axis * l;
    const double rest = u.x * node.c.x + u.y * node.c.y + u.z * node.c.z - q.plane.w;
    const double rest_reach = std::fabs(u.x) * node.h.x + std::fabs(u.y) * node.h.y + std::fabs(u.z) * node.h.z;
    const double low = rest - rest_reach + (l > 0.0 ? l * node.a : l * node.b);
    const double high = rest + rest_reach + (l > 0.0 ? l * node.b : l * node.a);
    if (low > slack) return kCsgFront;
    if (high < -slack) return kCsgBack;
    return kCsgSpanning;
}

// The members' boxes, doubled box centres and normals by position, read
// many times over while the hierarchy is built, and room for the keys of
// one selection.
struct BspPolygonSet::BuildScratch {
    std::vector<Vec3> lo, hi, centre, normal;
    std::vector<std::pair<double, std::uint32_t>> keyed;
};

std::uint32_t BspArena::add(CsgPolygon polygon)
{
    check_index_room(polygons.size(), 1, "BSP polygon count");
    Vec3 l, h;
    polygon_box(polygon, l, h);
    reach.push_back(polygon_reach(polygon));
    lo.push_back(l);
    hi.push_back(h);
    polygons.push_back(std::move(polygon));
    return static_cast<std::uint32_t>(polygons.size() - 1);
}

void BspArena::replace(std::uint32_t slot, CsgPolygon piece)
{
    Vec3 l, h;
    polygon_box(piece, l, h);
    lo[slot] = min3(lo[slot], l);
    hi[slot] = max3(hi[slot], h);
    reach[slot] = polygon_reach(piece);
    polygons[slot] = std::move(piece);
}

BspPolygonSet::BspPolygonSet(const BspArena& arena, std::vector<BspMember> members)
    : members_(std::move(members)), alive_(members_.size(), 1), leaf_(members_.size()), order_(members_.size()),
      fenwick_(members_.size() + 1, 0), live_(members_.size()), note_epoch_(members_.size(), 0),
      note_first_(members_.size(), 0), note_size_(members_.size(), 0)
{
    const auto n = static_cast<std::uint32_t>(members_.size());
    for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
    for (std::uint32_t i = 1; i <= n; ++i) {
        fenwick_[i] += 1;
        const std::uint32_t up = i + (i & (0u - i));
        if (up <= n) fenwick_[up] += fenwick_[i];
    }
    nodes_.reserve(2 * (n / kLeafSize + 1));
    lo_.reserve(nodes_.capacity());
    hi_.reserve(nodes_.capacity());
    if (n == 0) return;
    BuildScratch scratch;
    scratch.lo.resize(n);
    scratch.hi.resize(n);
    scratch.centre.resize(n);
    scratch.normal.resize(n);
    scratch.keyed.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t slot = members_[i].slot;
        scratch.lo[i] = arena.lo[slot];
        scratch.hi[i] = arena.hi[slot];
        scratch.centre[i] = arena.lo[slot] + arena.hi[slot];
        scratch.normal[i] = arena.polygons[slot].normal;
    }
    build(arena, scratch, 0, n, 0);
    corners_.resize(n);
    order_at_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        order_at_[order_[i]] = i;
        set_corners(i, arena.polygons[members_[order_[i]].slot]);
    }
}

std::uint32_t BspPolygonSet::build(const BspArena& arena, BuildScratch& scratch, std::uint32_t begin, std::uint32_t end,
                                   std::uint32_t parent)
{
    // Median splits keep the hierarchy balanced, so the recursion is as deep
    // as the logarithm of the list.
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({});
    Vec3 lo = scratch.lo[order_[begin]], hi = scratch.hi[order_[begin]];
    Vec3 clo = scratch.centre[order_[begin]], chi = clo;  // box of the doubled box centres
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t position = order_[i];
        lo = min3(lo, scratch.lo[position]);
        hi = max3(hi, scratch.hi[position]);
        const Vec3 c = scratch.centre[position];
        clo = min3(clo, c);
        chi = max3(chi, c);
    }
    Node node;
    lo_.push_back(lo);
    hi_.push_back(hi);
    Vec3 sum{};
    for (std::uint32_t i = begin; i < end; ++i) sum += scratch.normal[order_[i]];
    const double norm = length(sum);
    // Normals that nearly cancel give no thin direction.
    if (std::isfinite(norm) && norm > 0.5 * (end - begin)) {
        node.axis = sum / norm;
        constexpr double inf = std::numeric_limits<double>::infinity();
        node.a = inf;
        node.b = -inf;
        for (std::uint32_t i = begin; i < end; ++i) {
            for (const Vec3& v : arena.polygons[members_[order_[i]].slot].vertices) {
                const double t = dot(node.axis, v);
                node.a = std::min(node.a, t);  // NaN corners stay out, as in the box
                node.b = std::max(node.b, t);
            }
        }
    }
    set_box(node, lo, hi);
    node.live = end - begin;
    node.parent = parent;
    if (end - begin <= kLeafSize) {
        node.first = begin;
        node.count = end - begin;
        for (std::uint32_t i = begin; i < end; ++i) leaf_[order_[i]] = index;
        nodes_[index] = node;
        return index;
    }
    const Vec3 extent = chi - clo;
    int axis = 0;
    if (extent.y > extent.x) axis = 1;
    if (extent.z > (axis == 0 ? extent.x : extent.y)) axis = 2;
    const std::uint32_t mid = begin + (end - begin) / 2;
    // Positions break ties, so the hierarchy does not depend on the library's
    // selection algorithm; NaN centres sort last. The keys sit next to their
    // positions, so a comparison reads no box.
    std::vector<std::pair<double, std::uint32_t>>& keyed = scratch.keyed;
    keyed.clear();
    for (std::uint32_t i = begin; i < end; ++i) {
        const Vec3 c = scratch.centre[order_[i]];
        keyed.emplace_back(axis == 0 ? c.x : (axis == 1 ? c.y : c.z), order_[i]);
    }
    std::nth_element(keyed.begin(), keyed.begin() + (mid - begin), keyed.end(),
                     [](const std::pair<double, std::uint32_t>& x, const std::pair<double, std::uint32_t>& y) {
                         const double ca = x.first, cb = y.first;
                         const std::uint32_t a = x.second, b = y.second;
                         const bool na = ca != ca, nb = cb != cb;
                         if (na || nb) return !na && nb ? true : (na == nb && a < b);
                         return ca < cb || (ca == cb && a < b);
                     });
    for (std::uint32_t i = begin; i < end; ++i) order_[i] = keyed[i - begin].second;
    nodes_[index] = node;
    const std::uint32_t left = build(arena, scratch, begin, mid, index);
    const std::uint32_t right = build(arena, scratch, mid, end, index);
    nodes_[index].first = left;
    nodes_[index].right = right;
    return index;
}

void BspPolygonSet::set_corners(std::uint32_t index, const CsgPolygon& polygon) noexcept
{
    Triangle& t = corners_[index];
    t.whole = polygon.vertices.size() == 3;
    if (t.whole) std::copy_n(polygon.vertices.begin(), 3, t.c);
}

std::uint32_t BspPolygonSet::position_at(std::size_t rank) const noexcept
{
    std::size_t at = 0;
    std::size_t remaining = rank + 1;
    const std::size_t n = members_.size();
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        if (at + step <= n && fenwick_[at + step] < remaining) {
            at += step;
            remaining -= fenwick_[at];
        }
    }
    return static_cast<std::uint32_t>(at);
}

BspCounts BspPolygonSet::count(const BspArena& arena, const CsgPlane& plane,
                                std::vector<std::uint32_t>* coplanar) const
{
    BspCounts counts;
    if (nodes_.empty()) return counts;
    std::int64_t by_class[4] = {};  // of the polygons classified one by one
    const Query q(plane);
    std::uint32_t stack[64];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (node.live == 0) continue;
        const unsigned side = side_of(node, q);
        if (side == kCsgFront) {
            counts.front += node.live;
            continue;
        }
        if (side == kCsgBack) {
            counts.back += node.live;
            continue;
        }
        if (node.count == 0) {
            stack[top++] = node.right;
            stack[top++] = node.first;
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            const std::uint32_t position = order_[i];
            if (!alive_[position]) continue;
            // The polygons of a leaf the plane may cross lie near it, where
            // their spheres seldom decide: straight to the corners, every
            // corner without a branch, as the classes of near polygons are
            // hard to predict; a triangle's from the copy beside the leaf.
            const auto class_of = [&](Vec3 p) {
                const double d = dot(plane.normal, p) - plane.w;
                return static_cast<unsigned>(d > kCsgPlaneEpsilon) | (static_cast<unsigned>(d < -kCsgPlaneEpsilon) << 1);
            };
            unsigned type = kCsgCoplanar;
            const Triangle& t = corners_[i];
            if (t.whole) {
                type = class_of(t.c[0]) | class_of(t.c[1]) | class_of(t.c[2]);
            } else {
                for (const Vec3& p : arena.polygons[members_[position].slot].vertices) type |= class_of(p);
            }
            by_class[type] += 1;
            if (type == kCsgCoplanar && coplanar) coplanar->push_back(position);
        }
    }
    counts.front += by_class[kCsgFront];
    counts.back += by_class[kCsgBack];
    counts.spanning += by_class[kCsgSpanning];
    return counts;
}

BspCounts BspPolygonSet::count_member(const BspArena& arena, std::uint32_t position)
{
    BspCounts counts;
    if (note_epoch_[position] == epoch_) {
        std::int64_t in_plane = 0;
        const std::uint32_t first = note_first_[position];
        for (std::uint32_t i = first; i < first + note_size_[position]; ++i) in_plane += alive_[group_[i]];
        counts.back = static_cast<std::int64_t>(live_) - in_plane;
        return counts;
    }
    // A plane with more members in it than this is left to the passes, so
    // that the notes stay small for large flat faces.
    constexpr std::size_t kMostInPlane = 64;
    in_plane_.clear();
    counts = count(arena, arena.polygons[members_[position].slot].plane(), &in_plane_);
    if (counts.front == 0 && counts.spanning == 0 && in_plane_.size() <= kMostInPlane) {
        check_index_room(group_.size(), in_plane_.size(), "BSP plane notes");
        std::sort(in_plane_.begin(), in_plane_.end());
        note_epoch_[position] = epoch_;
        note_first_[position] = static_cast<std::uint32_t>(group_.size());
        note_size_[position] = static_cast<std::uint32_t>(in_plane_.size());
        group_.insert(group_.end(), in_plane_.begin(), in_plane_.end());
    }
    return counts;
}

void BspPolygonSet::take_out(std::uint32_t position)
{
    alive_[position] = 0;
    --live_;
    for (std::size_t i = position + 1; i < fenwick_.size(); i += i & (0 - i)) --fenwick_[i];
    std::uint32_t node = leaf_[position];
    while (true) {
        --nodes_[node].live;
        if (node == 0) break;
        node = nodes_[node].parent;
    }
}

void BspPolygonSet::grow(std::uint32_t position, const CsgPolygon& piece, Vec3 lo, Vec3 hi)
{
    // A piece lies in the polygon it was cut from, up to the rounding of its
    // crossings; the bounds take in that rounding too.
    std::uint32_t node = leaf_[position];
    while (true) {
        Node& n = nodes_[node];
        lo_[node] = min3(lo_[node], lo);
        hi_[node] = max3(hi_[node], hi);
        if (n.axis.x != 0.0 || n.axis.y != 0.0 || n.axis.z != 0.0) {
            for (const Vec3& v : piece.vertices) {
                const double t = dot(n.axis, v);
                n.a = std::min(n.a, t);
                n.b = std::max(n.b, t);
            }
        }
        set_box(n, lo_[node], hi_[node]);
        if (node == 0) break;
        node = n.parent;
    }
}

void BspPolygonSet::split(BspArena& arena, const CsgPlane& plane, unsigned keep, std::vector<BspMember>& coplanar,
                          std::vector<BspMember>& other)
{
    std::vector<std::uint32_t> visit;
    if (!nodes_.empty()) {
        const Query q(plane);
        std::uint32_t stack[64];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (node.live == 0 || side_of(node, q) == keep) continue;
            if (node.count == 0) {
                stack[top++] = node.right;
                stack[top++] = node.first;
                continue;
            }
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                if (alive_[order_[i]]) visit.push_back(order_[i]);
            }
        }
    }
    std::sort(visit.begin(), visit.end());
    for (const std::uint32_t position : visit) {
        const BspMember member = members_[position];
        const CsgPolygon& polygon = arena.polygons[member.slot];
        const unsigned type = classify_with_reach(plane, polygon, arena.reach[member.slot]);
        if (type == keep) continue;
        if (type == kCsgCoplanar) {
            coplanar.push_back(member);
            take_out(position);
        } else if (type != kCsgSpanning) {
            other.push_back(member);
            take_out(position);
        } else {
            SpanningPolygon pieces = split_spanning_csg_polygon(plane, polygon);
            std::optional<CsgPolygon>& kept = keep == kCsgFront ? pieces.front : pieces.back;
            std::optional<CsgPolygon>& gone = keep == kCsgFront ? pieces.back : pieces.front;
            if (gone) other.push_back({member.key, arena.add(std::move(*gone))});
            if (kept) {
                if (!group_.empty()) {
                    group_.clear();
                    if (++epoch_ == 0) {
                        std::fill(note_epoch_.begin(), note_epoch_.end(), 0);
                        epoch_ = 1;
                    }
                }
                arena.replace(member.slot, std::move(*kept));
                grow(position, arena.polygons[member.slot], arena.lo[member.slot], arena.hi[member.slot]);
                set_corners(order_at_[position], arena.polygons[member.slot]);
            } else {
                take_out(position);
            }
        }
    }
}

bool BspPolygonSet::split_by_note(std::uint32_t position, std::vector<BspMember>& coplanar)
{
    if (note_epoch_[position] != epoch_) return false;
    const std::uint32_t first = note_first_[position];
    for (std::uint32_t i = first; i < first + note_size_[position]; ++i) {
        const std::uint32_t member = group_[i];
        if (!alive_[member]) continue;
        coplanar.push_back(members_[member]);
        take_out(member);
    }
    return true;
}

std::vector<BspMember> BspPolygonSet::members() const
{
    std::vector<BspMember> out;
    out.reserve(live_);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (alive_[i]) out.push_back(members_[i]);
    }
    return out;
}

}  // namespace morvalden
