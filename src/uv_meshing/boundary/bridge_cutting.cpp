#include "uv_meshing/boundary/bridge_cutting.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kNone = 0xffffffffu;

struct DirectedSegment {
    PointKey from;
    PointKey to;
    friend constexpr bool operator==(const DirectedSegment&, const DirectedSegment&) = default;
};

struct DirectedSegmentHash {
    std::size_t operator()(const DirectedSegment& s) const noexcept
    {
        const std::uint64_t words[6] = {s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z};
        return static_cast<std::size_t>(hash_words(words, 6));
    }
};

using SegmentGroups = FlatIndexMap<DirectedSegment, DirectedSegmentHash>;

bool same_within_half_period(Vec2 a, Vec2 b, const UvPeriodicity& p) noexcept
{
    if (p.u_periodic && !(std::fabs(a.x - b.x) < 0.5 * p.u_period)) return false;
    if (p.v_periodic && !(std::fabs(a.y - b.y) < 0.5 * p.v_period)) return false;
    return true;
}

// A run of the ring: `size` points from `first` on, all labelled `label`.
struct Part {
    std::uint32_t first;
    std::uint32_t size;
    std::uint32_t label;
};

// The input's points as a ring that the cuts relink. Points cut out of every
// part carry kNone as their label.
class BridgeRing {
public:
    BridgeRing(const std::vector<Vec3>& points, const InsertedPointSet& inserted)
        : n_(static_cast<std::uint32_t>(points.size())), next_(n_), prev_(n_), label_(n_, 0), backward_(n_, kNone)
    {
        std::vector<PointKey> keys(n_);
        for (std::uint32_t i = 0; i < n_; ++i) keys[i] = point_key(points[i]);
        // Points whose segments share a key form a group, listed together.
        SegmentGroups groups(n_);
        std::vector<std::uint32_t> group(n_);
        std::uint32_t group_count = 0;
        for (std::uint32_t i = 0; i < n_; ++i) {
            const std::uint32_t j = i + 1 == n_ ? 0 : i + 1;
            next_[i] = j;
            prev_[j] = i;
            group[i] = groups.insert({keys[i], keys[j]}, group_count);
            if (group[i] == group_count) ++group_count;
        }
        member_start_.assign(std::size_t{group_count} + 1, 0);
        for (std::uint32_t i = 0; i < n_; ++i) ++member_start_[group[i] + 1];
        for (std::uint32_t g = 0; g < group_count; ++g) member_start_[g + 1] += member_start_[g];
        members_.resize(n_);
        std::vector<std::uint32_t> fill(member_start_.begin(), member_start_.end() - 1);
        for (std::uint32_t i = 0; i < n_; ++i) members_[fill[group[i]]++] = i;

        for (std::uint32_t i = 0; i < n_; ++i) {
            const PointKey ki = keys[i];
            const PointKey kj = keys[next_[i]];
            if (ki == kj || !inserted.contains(ki) || !inserted.contains(kj)) continue;
            const std::uint32_t found = groups.find({kj, ki});
            if (found != SegmentGroups::kAbsent) backward_[i] = found;
        }
    }

    std::uint32_t next(std::uint32_t i) const { return next_[i]; }

    // The group of segments running i's segment backwards, or kNone when there
    // is none or i's segment cannot be a bridge.
    std::uint32_t backward_group(std::uint32_t i) const { return backward_[i]; }

    // The member of group g in the part latest in the part's order, or kNone.
    // The part's order is the input's cyclic order started at its first point.
    std::uint32_t latest_in_part(std::uint32_t g, const Part& part, std::uint64_t& work) const
    {
        std::uint32_t best = kNone;
        std::uint32_t best_offset = 0;
        const std::uint32_t begin = member_start_[g];
        const std::uint32_t end = member_start_[g + 1];
        work += end - begin;
        for (std::uint32_t m = begin; m < end; ++m) {
            const std::uint32_t x = members_[m];
            if (label_[x] != part.label) continue;
            const std::uint32_t offset = x >= part.first ? x - part.first : x + (n_ - part.first);
            if (best == kNone || offset > best_offset) {
                best = x;
                best_offset = offset;
            }
        }
        return best;
    }

    // Whether the cyclic run from a up to b holds at least three points.
    bool three_from_to(std::uint32_t a, std::uint32_t b) const
    {
        for (int steps = 0; steps < 3; ++steps) {
            if (a == b) return false;
            a = next_[a];
        }
        return true;
    }

    // Cuts `part` at the bridge i -> j, k -> k1 into [j, k) and [k1, i). The
    // smaller side takes `new_label`, the larger keeps the part's.
    std::pair<Part, Part> cut(const Part& part, std::uint32_t i, std::uint32_t k, std::uint32_t new_label)
    {
        const std::uint32_t j = next_[i];
        const std::uint32_t k1 = next_[k];
        // Walk both sides together until the shorter one ends.
        std::uint32_t a = j;
        std::uint32_t b = k1;
        std::uint32_t count = 0;
        while (a != k && b != i) {
            a = next_[a];
            b = next_[b];
            ++count;
        }
        const std::uint32_t rest = part.size - 2 - count;
        const bool first_is_smaller = a == k;
        Part first{j, first_is_smaller ? count : rest, part.label};
        Part second{k1, first_is_smaller ? rest : count, part.label};
        Part& smaller = first_is_smaller ? first : second;
        smaller.label = new_label;
        std::uint32_t x = smaller.first;
        for (std::uint32_t s = 0; s < smaller.size; ++s, x = next_[x]) label_[x] = new_label;
        label_[i] = kNone;
        label_[k] = kNone;

        const std::uint32_t before_k = prev_[k];
        const std::uint32_t before_i = prev_[i];
        next_[before_k] = j;
        prev_[j] = before_k;
        next_[before_i] = k1;
        prev_[k1] = before_i;
        return {first, second};
    }

private:
    std::uint32_t n_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> label_;
    std::vector<std::uint32_t> backward_;
    std::vector<std::uint32_t> member_start_;
    std::vector<std::uint32_t> members_;
};

struct Bridge {
    std::uint32_t i;
    std::uint32_t k;
};

// The part's first acceptable bridge in its own order, or none.
std::optional<Bridge> first_bridge(const BridgeRing& ring, const Part& part, const std::vector<Vec2>& uv,
                                   const UvPeriodicity& p, std::uint64_t& work,
                                   std::uint64_t work_limit)
{
    if (part.size < 6) return std::nullopt;
    std::uint32_t i = part.first;
    for (std::uint32_t s = 0; s < part.size; ++s, i = ring.next(i)) {
        if (++work > work_limit) return std::nullopt;
        const std::uint32_t g = ring.backward_group(i);
        if (g == kNone) continue;
        const std::uint32_t k = ring.latest_in_part(g, part, work);
        if (k == kNone) continue;
        const std::uint32_t j = ring.next(i);
        const std::uint32_t k1 = ring.next(k);
        if (!ring.three_from_to(j, k) || !ring.three_from_to(k1, i)) continue;  // each side keeps three points
        // Two traversals a period apart are a seam, not a bridge.
        if (!same_within_half_period(uv[i], uv[k1], p) || !same_within_half_period(uv[j], uv[k], p)) continue;
        return Bridge{i, k};
    }
    return std::nullopt;
}

UvLoop copy_part(const BridgeRing& ring, const Part& part, const UvLoop& loop)
{
    UvLoop out;
    out.uv.reserve(part.size);
    out.points.reserve(part.size);
    std::uint32_t x = part.first;
    for (std::uint32_t s = 0; s < part.size; ++s, x = ring.next(x)) {
        out.uv.push_back(loop.uv[x]);
        out.points.push_back(loop.points[x]);
    }
    return out;
}

}  // namespace

std::uint64_t bridge_cutting_work_limit(std::size_t points) noexcept
{
    return 1'000'000 + 256 * static_cast<std::uint64_t>(points);
}

std::vector<UvLoop> cut_loop_at_bridges(UvLoop loop, const UvPeriodicity& periodicity,
                                        const InsertedPointSet& inserted)
{
    const std::size_t n = loop.points.size();
    return cut_loop_at_bridges(std::move(loop), periodicity, inserted, bridge_cutting_work_limit(n));
}

std::vector<UvLoop> cut_loop_at_bridges(UvLoop loop, const UvPeriodicity& periodicity,
                                        const InsertedPointSet& inserted, std::uint64_t work_limit)
{
    const std::size_t n = loop.points.size();
    std::vector<UvLoop> out;
    if (n < 6 || loop.uv.size() != n || inserted.empty()) {
        out.push_back(std::move(loop));
        return out;
    }
    if (n >= SegmentGroups::kAbsent) fail("bridge split: loop too long");

    BridgeRing ring(loop.points, inserted);
    std::vector<Part> stack{Part{0, static_cast<std::uint32_t>(n), 0}};
    std::vector<Part> finished;
    std::uint32_t labels = 1;
    std::uint64_t work = 0;
    while (!stack.empty()) {
        const Part part = stack.back();
        stack.pop_back();
        const std::optional<Bridge> bridge = first_bridge(ring, part, loop.uv, periodicity, work, work_limit);
        if (!bridge) {
            finished.push_back(part);
            continue;
        }
        const auto [first, second] = ring.cut(part, bridge->i, bridge->k, labels++);
        stack.push_back(first);
        stack.push_back(second);
    }
    if (finished.size() == 1) {
        out.push_back(std::move(loop));
        return out;
    }
    out.reserve(finished.size());
    for (const Part& part : finished) out.push_back(copy_part(ring, part, loop));
    return out;
}

}  // namespace morvalden
