#include "csg/bsp_short_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/error.h"
#include "core/index_room.h"
#include "csg/polygon_reach.h"

namespace morvalden {
namespace {

// The class of a polygon against a candidate plane as the scoring takes it:
// the sphere around the polygon first, the corners only when it is undecided.
unsigned candidate_class(const CsgPlane& plane, const CsgPolygon& p, const PolygonReach& r) noexcept
{
    const double d = plane.normal.x * r.centre.x + plane.normal.y * r.centre.y + plane.normal.z * r.centre.z - plane.w;
    const double m = r.radius + (kCsgPlaneEpsilon + 1e-12 * std::fabs(plane.w));
    if (d > m) return kCsgFront;
    if (d < -m) return kCsgBack;
    return classify_csg_polygon(plane, p);
}

// The polygons of one short list's subtree. Every polygon and piece has a
// slot, and a candidate's classes of the slots are kept from the first node
// that scores it: the lists below that node are subsets of its list but for
// pieces, which have slots of their own and are classed when first met. A
// chain of nodes thus classes each pair once rather than at every link, and
// the classes are bit sets of slots, so a node counts a candidate's sides in
// a few word operations.
class ShortListBuild {
public:
    explicit ShortListBuild(std::vector<CsgPolygon> polygons)
    {
        polygons_ = std::move(polygons);
        reach_.reserve(polygons_.size());
        for (const CsgPolygon& p : polygons_) reach_.push_back(polygon_reach(p));
        rows_.resize(polygons_.size());
    }

    std::size_t size() const noexcept { return polygons_.size(); }
    CsgPolygon& polygon(std::uint32_t slot) noexcept { return polygons_[slot]; }

    std::uint32_t add(CsgPolygon piece)
    {
        check_index_room(polygons_.size(), 1, "BSP polygon count");
        reach_.push_back(polygon_reach(piece));
        polygons_.push_back(std::move(piece));
        rows_.emplace_back();
        return static_cast<std::uint32_t>(polygons_.size() - 1);
    }

    // The slot of the best candidate of the list.
    std::uint32_t choose(const std::vector<std::uint32_t>& list)
    {
        const std::size_t words = (polygons_.size() + 63) / 64;
        members_.assign(words, 0);
        for (const std::uint32_t slot : list) members_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        const std::size_t n = list.size();
        const std::size_t step = std::max<std::size_t>(n / kBspPlaneCandidates, 1);
        std::uint32_t best = list[0];
        std::int64_t best_score = 0;
        for (std::size_t i = 0, c = 0; i < n && c < kBspPlaneCandidates; i += step, ++c) {
            const std::uint32_t candidate = list[i];
            const std::uint64_t* row = classes(candidate, words);
            std::int64_t front = 0, back = 0, spanning = 0;
            for (std::size_t w = 0; w < words; ++w) {
                front += std::popcount(members_[w] & row[kCsgFront * words + w]);
                back += std::popcount(members_[w] & row[kCsgBack * words + w]);
                spanning += std::popcount(members_[w] & row[kCsgSpanning * words + w]);
            }
            if (front == 0 && spanning == 0) return candidate;
            const std::int64_t score = std::llabs(front - back) + 8 * spanning;
            if (c == 0 || score < best_score) {
                best = candidate;
                best_score = score;
            }
        }
        return best;
    }

private:
    // The candidate's row, classes known for every member of `members_`:
    // bit sets of the slots by class, `words` words each, known slots
    // (index kCsgCoplanar), then front, back and spanning ones.
    const std::uint64_t* classes(std::uint32_t candidate, std::size_t words)
    {
        std::vector<std::uint64_t>& row = rows_[candidate];
        const std::size_t had = row.size() / 4;
        if (had < words) {
            std::vector<std::uint64_t> wider(4 * words, 0);
            for (std::size_t k = 0; k < 4; ++k) std::copy_n(row.begin() + k * had, had, wider.begin() + k * words);
            row = std::move(wider);
        }
        const CsgPlane plane = polygons_[candidate].plane();
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t unknown = members_[w] & ~row[w];
            row[w] |= unknown;
            while (unknown != 0) {
                const int bit = std::countr_zero(unknown);
                unknown &= unknown - 1;
                const std::size_t slot = 64 * w + static_cast<std::size_t>(bit);
                const unsigned type = candidate_class(plane, polygons_[slot], reach_[slot]);
                if (type != kCsgCoplanar) row[type * words + w] |= std::uint64_t{1} << bit;
            }
        }
        return row.data();
    }

    std::vector<CsgPolygon> polygons_;
    std::vector<PolygonReach> reach_;
    std::vector<std::vector<std::uint64_t>> rows_;  // by candidate slot
    std::vector<std::uint64_t> members_;            // the list being scored, by slot
};

}  // namespace

void build_bsp_short_list(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons, std::uint64_t depth_limit)
{
    if (polygons.size() > kMostBspShortList) fail("BSP build: a short list longer than its bound");
    if (polygons.empty()) return;
    struct Work {
        std::uint32_t node;
        std::vector<std::uint32_t> slots;
    };
    ShortListBuild build(std::move(polygons));
    std::vector<Work> stack;
    {
        std::vector<std::uint32_t> all(build.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i);
        stack.push_back({node, std::move(all)});
    }
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        if (tree.nodes[work.node].depth >= depth_limit) {
            for (const std::uint32_t slot : work.slots) tree.nodes[work.node].polygons.push_back(std::move(build.polygon(slot)));
            continue;
        }
        const CsgPlane plane = build.polygon(build.choose(work.slots)).plane();
        tree.nodes[work.node].plane = plane;
        std::vector<std::uint32_t> front, back;
        for (const std::uint32_t slot : work.slots) {
            CsgPolygon& p = build.polygon(slot);
            switch (classify_csg_polygon(plane, p)) {
            case kCsgCoplanar:
                tree.nodes[work.node].polygons.push_back(std::move(p));
                break;
            case kCsgFront:
                front.push_back(slot);
                break;
            case kCsgBack:
                back.push_back(slot);
                break;
            default: {
                SpanningPolygon pieces = split_spanning_csg_polygon(plane, p);
                if (pieces.front) front.push_back(build.add(std::move(*pieces.front)));
                if (pieces.back) back.push_back(build.add(std::move(*pieces.back)));
            }
            }
        }
        work.slots = {};
        // The back side is pushed first so the front side is built first.
        if (!back.empty()) stack.push_back({add_bsp_child(tree, work.node, kCsgBack), std::move(back)});
        if (!front.empty()) stack.push_back({add_bsp_child(tree, work.node, kCsgFront), std::move(front)});
    }
}

}  // namespace morvalden
