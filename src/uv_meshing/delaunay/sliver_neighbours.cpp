/*
 * Builds two indexes from corners or edges to triangle positions, each packed as one flat array of
 * entries with an array of group starts. Both constructors count first, turn the counts into
 * starts by a running sum, then fill in list order, so positions ascend within a group. The edge
 * index is fixed once built, while the point index takes later corners as linked notes beside its
 * arrays.
 */
#include "uv_meshing/delaunay/sliver_neighbours.h"

#include <algorithm>

#include "uv_meshing/delaunay/sliver_flips.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kLow = 0xffffffffu;

}  // namespace

WantedEdgeTriangles::WantedEdgeTriangles(const std::vector<IndexTriangle>& triangles,
                                         std::span<const std::uint64_t> wanted)
    : map_(wanted.size())
{
    std::uint64_t top = 0;
    for (std::uint64_t key : wanted) {
        // A repeated key gets back the slot it already has, so wanted edges 5-9, 5-9, 2-7 take
        // slots 0, 0, 1 and only two counters are made.
        if (map_.insert(key, static_cast<std::uint32_t>(start_.size())) == start_.size()) start_.push_back(0);
        // The low half of a key is its larger index, so it alone bounds both ends.
        top = std::max(top, key & kLow);
    }
    // The ends of the wanted edges: an edge with an end not among them is
    // not looked up.
    ends_.assign(static_cast<std::size_t>(top) + 1, 0);
    for (std::uint64_t key : wanted) {
        ends_[static_cast<std::size_t>(key >> 32)] = 1;
        ends_[static_cast<std::size_t>(key & kLow)] = 1;
    }
    for (const IndexTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t slot = slot_of(t[k], t[(k + 1) % 3]);
            if (slot != kAbsent) ++start_[slot];
        }
    }
    // Counts 2, 1, 3 become starts 0, 2, 3; the total 6, pushed after them, closes the last group
    // for of().
    std::uint64_t sum = 0;
    for (std::uint64_t& s : start_) {
        const std::uint64_t count = s;
        s = sum;
        sum += count;
    }
    start_.push_back(sum);
    entries_.resize(sum);
    std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t slot = slot_of(triangles[t][k], triangles[t][(k + 1) % 3]);
            if (slot != kAbsent) entries_[fill[slot]++] = t;
        }
    }
}

std::span<const std::uint64_t> WantedEdgeTriangles::of(std::uint64_t a, std::uint64_t b) const noexcept
{
    const std::uint32_t slot = map_.find(index_edge_key(a, b));
    if (slot == kAbsent) return {};
    return std::span<const std::uint64_t>(entries_).subspan(start_[slot], start_[slot + 1] - start_[slot]);
}

std::uint32_t WantedEdgeTriangles::slot_of(std::uint64_t a, std::uint64_t b) const noexcept
{
    // Two array reads spare most lookups, but passing them proves nothing: with 1-2 and 3-4
    // wanted, edge 1-3 passes and the map rejects it.
    return is_end(a) && is_end(b) ? map_.find(index_edge_key(a, b)) : kAbsent;
}

PointTriangles::PointTriangles(const std::vector<IndexTriangle>& triangles)
{
    std::uint64_t top = 0;
    for (const IndexTriangle& t : triangles) top = std::max({top, t[0], t[1], t[2]});
    // Each count goes one place past its point, so the running sum leaves start_[p] at the
    // beginning of p's group; the extra place closes the last point's.
    start_.assign(static_cast<std::size_t>(top) + 2, 0);
    for (const IndexTriangle& t : triangles) {
        for (std::uint64_t p : t) ++start_[static_cast<std::size_t>(p) + 1];
    }
    for (std::size_t p = 1; p < start_.size(); ++p) start_[p] += start_[p - 1];
    entries_.resize(static_cast<std::size_t>(start_.back()));
    std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (std::uint64_t p : triangles[t]) entries_[fill[static_cast<std::size_t>(p)]++] = static_cast<std::uint32_t>(t);
    }
}

void PointTriangles::add(std::uint64_t p, std::uint64_t t)
{
    // The new note links to the point's previous one, so notes run newest first; first_with_edge
    // takes the smallest position and does not rely on their order.
    const std::uint32_t slot = added_head_.insert(p, static_cast<std::uint32_t>(heads_.size()));
    if (slot == heads_.size()) heads_.push_back(kEnd);
    added_.push_back({static_cast<std::uint32_t>(t), heads_[slot]});
    heads_[slot] = added_.size() - 1;
}

}  // namespace morvalden
