#pragma once
// The two ways the sliver flips find the triangles on the far side of an edge.
// Both answer "the first triangle, in list order, that has edge a-b (either
// way round) and passes a filter", over the triangle list as it is when asked.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "core/flat_index_map.h"

namespace morvalden {

// Triangle positions per edge, in list order, for the edges asked about only.
// One scan of the list builds it, and it holds until a listed triangle
// changes: right for a sweep whose flipped triangles are filtered out. Cheap
// when the wanted edges are few, however many triangles there are.
class WantedEdgeTriangles {
public:
    WantedEdgeTriangles(const std::vector<IndexTriangle>& triangles, std::span<const std::uint64_t> wanted);

    // Those with edge a-b, in list order; empty for an edge not wanted.
    std::span<const std::uint64_t> of(std::uint64_t a, std::uint64_t b) const noexcept;

private:
    static constexpr std::uint32_t kAbsent = FlatIndexMap<std::uint64_t, WordHash>::kAbsent;

    bool is_end(std::uint64_t v) const noexcept { return v < ends_.size() && ends_[static_cast<std::size_t>(v)] != 0; }
    std::uint32_t slot_of(std::uint64_t a, std::uint64_t b) const noexcept;

    std::vector<std::uint8_t> ends_;
    FlatIndexMap<std::uint64_t, WordHash> map_;
    std::vector<std::uint64_t> start_;
    std::vector<std::uint64_t> entries_;
};

// The triangles at each point, kept up to date through flips: one scan of the
// list builds it, after which a flip costs a note of the two corners it adds.
// Lists may hold triangles that have since lost the point; look-ups check.
// For lists of fewer than 2^32 triangles (fits).
class PointTriangles {
public:
    static bool fits(std::size_t triangle_count) noexcept { return triangle_count < kEnd32; }

    explicit PointTriangles(const std::vector<IndexTriangle>& triangles);

    // Triangle t now has corner p (it had not before).
    void add(std::uint64_t p, std::uint64_t t);

    // The first triangle in list order with edge a-b for which keep(t) holds,
    // or `none`.
    template <class Keep>
    std::uint64_t first_with_edge(const std::vector<IndexTriangle>& triangles, std::uint64_t a, std::uint64_t b,
                                  std::uint64_t none, Keep&& keep) const
    {
        // Every triangle with the edge is listed at both ends: walk the shorter list.
        const std::uint64_t p = count_at(a) <= count_at(b) ? a : b;
        std::uint64_t best = none;
        const auto consider = [&](std::uint64_t t) {
            if (t < best && has_edge(triangles[t], a, b) && keep(t)) best = t;
        };
        if (p + 1 < start_.size()) {
            for (std::uint64_t i = start_[p]; i < start_[p + 1]; ++i) consider(entries_[i]);
        }
        const std::uint32_t slot = added_head_.find(p);
        if (slot != kAbsent) {
            for (std::uint64_t i = heads_[slot]; i != kEnd; i = added_[i].next) consider(added_[i].triangle);
        }
        return best;
    }

private:
    static constexpr std::uint32_t kAbsent = FlatIndexMap<std::uint64_t, WordHash>::kAbsent;
    static constexpr std::uint32_t kEnd32 = ~std::uint32_t{0};
    static constexpr std::uint64_t kEnd = ~std::uint64_t{0};

    struct Added {
        std::uint32_t triangle;
        std::uint64_t next;  // the point's earlier note, or kEnd
    };

    static bool has_edge(const IndexTriangle& t, std::uint64_t a, std::uint64_t b) noexcept
    {
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t x = t[k], y = t[(k + 1) % 3];
            if ((x == a && y == b) || (x == b && y == a)) return true;
        }
        return false;
    }
    std::uint64_t count_at(std::uint64_t p) const noexcept
    {
        return p + 1 < start_.size() ? start_[p + 1] - start_[p] : 0;
    }

    std::vector<std::uint64_t> start_;    // per point, into entries_; one more than the points
    std::vector<std::uint32_t> entries_;  // triangle positions, grouped by point
    FlatIndexMap<std::uint64_t, WordHash> added_head_;  // point -> index into heads_
    std::vector<std::uint64_t> heads_;    // per noted point, its latest note in added_
    std::vector<Added> added_;
};

}  // namespace morvalden
