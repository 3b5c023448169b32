#include "uv_meshing/delaunay/face_crossing_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"
#include "parameter_space/row_crossing.h"

namespace morvalden {
namespace {

// Entries allowed per edge on average before the slabs are made coarser: edges
// spanning many slabs (long, steep loops) would otherwise file an edge count
// times the slab count.
constexpr std::uint64_t kEntriesPerEdge = 8;

// Beyond 2^900 a difference of coordinates could overflow, below 2^-900 the
// rounding is no longer relative.
constexpr double kTameMax = 0x1p900;
constexpr double kTameMin = 0x1p-900;

// The range row_crossing(cur, prev, y) keeps to for any y the edge spans.
// There (y - cur.y) / (prev.y - cur.y) rounds into [0, 1], so the crossing
// differs from cur.x by at most the rounded difference of the x, and three
// roundings take it at most 3 * 2^-53 * (|cur.x| + |prev.x|) past the ends'
// range; the margin of 2^-50 times that sum covers it and the rounding of the
// bounds themselves.
void bound_crossings(Vec2 cur, Vec2 prev, double& lo, double& hi) noexcept
{
    lo = -std::numeric_limits<double>::infinity();
    hi = std::numeric_limits<double>::infinity();
    const double size = std::fabs(cur.x) + std::fabs(prev.x);
    const bool tame = size <= kTameMax && (size == 0.0 || size >= kTameMin) && std::fabs(cur.y) <= kTameMax &&
                      std::fabs(prev.y) <= kTameMax;
    if (!tame) return;  // NaN fails the tests too
    const double margin = size * 0x1p-50;
    lo = std::min(cur.x, prev.x) - margin;
    hi = std::max(cur.x, prev.x) + margin;
}

}  // namespace

FaceCrossingIndex::FaceCrossingIndex(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> holes)
{
    const auto add_loop = [this](std::span<const Vec2> polygon) {
        const std::size_t n = polygon.size();
        for (std::size_t j = 0; j < n; ++j) {
            Edge& edge = edges_.emplace_back();
            edge.cur = polygon[j];
            edge.prev = polygon[j == 0 ? n - 1 : j - 1];
            edge.loop = static_cast<std::uint32_t>(loops_);
            bound_crossings(edge.cur, edge.prev, edge.lo, edge.hi);
        }
        ++loops_;
    };
    if (holes.size() >= std::numeric_limits<std::uint32_t>::max()) fail("face crossing index: too many loops");
    add_loop(outer);
    for (const std::vector<Vec2>& hole : holes) add_loop(hole);
    if (edges_.size() >= std::numeric_limits<std::uint32_t>::max()) fail("face crossing index: too many edges");

    // An edge can count a crossing at y only when one end is above y and the
    // other is not: lo <= y < hi over its ends' y. Slabs are monotone in y, so
    // such a y falls in a slab between those of lo and hi.
    double y_min = std::numeric_limits<double>::infinity();
    double y_max = -std::numeric_limits<double>::infinity();
    for (std::uint32_t e = 0; e < edges_.size(); ++e) {
        const Edge& edge = edges_[e];
        if (!std::isfinite(edge.cur.y) || !std::isfinite(edge.prev.y)) {
            always_.push_back(e);
            continue;
        }
        y_min = std::min({y_min, edge.cur.y, edge.prev.y});
        y_max = std::max({y_max, edge.cur.y, edge.prev.y});
    }
    const std::uint64_t finite = edges_.size() - always_.size();
    slabs_ = std::max<std::uint64_t>(finite, 1);
    y0_ = y_min;
    const auto spans = [this](const Edge& edge) {
        return slab_at(std::max(edge.cur.y, edge.prev.y)) - slab_at(std::min(edge.cur.y, edge.prev.y)) + 1;
    };
    for (;;) {
        per_unit_ = y_max > y_min ? static_cast<double>(slabs_) / (y_max - y_min) : 0.0;
        if (!(per_unit_ > 0.0 && std::isfinite(per_unit_))) {
            slabs_ = 1;
            per_unit_ = 0.0;
            break;
        }
        std::uint64_t total = 0;
        for (const Edge& edge : edges_) {
            if (std::isfinite(edge.cur.y) && std::isfinite(edge.prev.y)) total += spans(edge);
        }
        if (total <= kEntriesPerEdge * finite + 64 || slabs_ == 1) break;
        slabs_ /= 2;
    }

    start_.assign(slabs_ + 1, 0);
    for (const Edge& edge : edges_) {
        if (!std::isfinite(edge.cur.y) || !std::isfinite(edge.prev.y) || edge.cur.y == edge.prev.y) continue;
        const std::uint64_t lo = slab_at(std::min(edge.cur.y, edge.prev.y));
        const std::uint64_t hi = slab_at(std::max(edge.cur.y, edge.prev.y));
        for (std::uint64_t s = lo; s <= hi; ++s) ++start_[s + 1];
    }
    for (std::uint64_t s = 0; s < slabs_; ++s) start_[s + 1] += start_[s];
    entries_.resize(start_[slabs_]);
    std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
    for (std::uint32_t e = 0; e < edges_.size(); ++e) {
        const Edge& edge = edges_[e];
        if (!std::isfinite(edge.cur.y) || !std::isfinite(edge.prev.y) || edge.cur.y == edge.prev.y) continue;
        const std::uint64_t lo = slab_at(std::min(edge.cur.y, edge.prev.y));
        const std::uint64_t hi = slab_at(std::max(edge.cur.y, edge.prev.y));
        for (std::uint64_t s = lo; s <= hi; ++s) entries_[fill[s]++] = e;
    }
}

std::uint64_t FaceCrossingIndex::slab_at(double y) const noexcept
{
    // The floor of (y - y0) * per_unit clamped to the slabs, with the clamps
    // first: below 1 (or NaN, or a zero scale) is slab 0, and from 1 to the
    // slab count, below 2^53, truncation is the floor.
    const double at = (y - y0_) * per_unit_;
    if (!(at >= 1.0)) return 0;
    if (at >= static_cast<double>(slabs_)) return slabs_ - 1;
    return saturating_cast<std::uint64_t>(at);
}

std::uint64_t FaceCrossingIndex::work_in(std::uint64_t slab) const noexcept
{
    return start_[slab + 1] - start_[slab] + always_.size();
}

bool FaceCrossingIndex::contains_in(double x, double y, std::uint64_t slab) const
{
    // Edges with a non-finite end are rare: most rows walk their slab alone.
    return always_.empty() ? walk<false>(x, y, slab) : walk<true>(x, y, slab);
}

template <bool kMerge>
bool FaceCrossingIndex::walk(double x, double y, std::uint64_t slab) const
{
    const std::uint32_t* a = entries_.data() + start_[slab];
    const std::uint32_t* const a_end = entries_.data() + start_[slab + 1];
    const std::uint32_t* b = always_.data();
    const std::uint32_t* const b_end = b + always_.size();
    const Edge* const edges = edges_.data();
    // Both lists ascend and edges are stored loop by loop, so each loop's
    // edges come together: its parity is complete when the next loop starts.
    bool inside_outer = false;
    std::uint32_t loop = 0;
    bool parity = false;
    while (a != a_end || (kMerge && b != b_end)) {
        std::uint32_t e;
        if constexpr (kMerge) {
            e = (b == b_end || (a != a_end && *a < *b)) ? *a++ : *b++;
        } else {
            e = *a++;
        }
        const Edge& edge = edges[e];
        if (edge.loop != loop) {
            if (loop == 0) {
                if (!parity) return false;
                inside_outer = true;
            } else if (parity) {
                return false;
            }
            loop = edge.loop;
            parity = false;
        }
        // point_in_polygon's test of the edge, the same operations in the
        // same order where the bounds do not tell the answer.
        if (!edge_spans_row(edge.cur, edge.prev, y) || x > edge.hi) continue;
        if (x < edge.lo || row_crossing(edge.cur, edge.prev, y) > x) parity = !parity;
    }
    if (loop == 0) return parity;
    return inside_outer && !parity;
}

}  // namespace morvalden
