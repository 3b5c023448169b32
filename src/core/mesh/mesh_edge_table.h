#pragma once
// The undirected edges of a mesh, numbered 0, 1, 2, ... in order of first use,
// over one flat hash map keyed by the vertex pair. The edge passes (unbalanced
// edges, feature edges, section lines) share it; the numbering, not the slot
// order, is what they rely on, so no result depends on the hash seed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/flat_index_map.h"

namespace morvalden {

// Key of the undirected edge between two vertex numbers: (low << 32) | high.
constexpr std::uint64_t undirected_edge_key(std::uint32_t a, std::uint32_t b) noexcept
{
    const std::uint32_t low = a < b ? a : b;
    const std::uint32_t high = a < b ? b : a;
    return (static_cast<std::uint64_t>(low) << 32) | high;
}

class UndirectedEdgeTable {
public:
    // Sized for the sides of `index_count` triangle corners. Throws InternalError
    // when so many edges could not be numbered below 0xFFFFFFFF (core/index_room.h).
    explicit UndirectedEdgeTable(std::size_t index_count);

    struct Use {
        std::uint32_t edge = 0;
        bool first = false;  // the edge was new
    };

    // The number of the edge between a and b, numbering it when it is new.
    Use use(std::uint32_t a, std::uint32_t b)
    {
        const std::uint64_t key = undirected_edge_key(a, b);
        const auto fresh = static_cast<std::uint32_t>(keys_.size());
        const std::uint32_t edge = lookup_.insert(key, fresh);
        if (edge != fresh) return {edge, false};
        keys_.push_back(key);
        return {edge, true};
    }

    std::size_t size() const noexcept { return keys_.size(); }
    std::uint32_t low(std::uint32_t edge) const noexcept { return static_cast<std::uint32_t>(keys_[edge] >> 32); }
    std::uint32_t high(std::uint32_t edge) const noexcept { return static_cast<std::uint32_t>(keys_[edge]); }

private:
    FlatIndexMap<std::uint64_t, WordHash> lookup_;
    std::vector<std::uint64_t> keys_;  // by edge number
};

}  // namespace morvalden
