#pragma once
// Path halving: R. E. Tarjan, J. van Leeuwen, "Worst-case analysis of set union algorithms", 1984.
//
// Disjoint sets over the integers 0 .. size - 1 (union-find). Find halves the
// path it walks (every visited entry is pointed at its grandparent); unite
// links the root of the first argument under the root of the second, so a
// caller can choose which class keeps its root. No union by rank: callers that
// need a particular root rely on that rule. An index beyond the size throws
// InternalError. The index type sets the memory per element; sets of 32-bit
// indices hold at most 0xFFFFFFFF elements (core/index_room.h).

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/error.h"
#include "core/index_room.h"

namespace morvalden {

template <class Index>
class BasicDisjointSets {
public:
    BasicDisjointSets() = default;
    explicit BasicDisjointSets(std::size_t size) { reset(size); }

    // Makes every element its own class again.
    void reset(std::size_t size)
    {
        if constexpr (sizeof(Index) < sizeof(std::size_t)) check_index_room(size, 0, "disjoint sets");
        parent_.resize(size);
        std::iota(parent_.begin(), parent_.end(), Index{0});
    }

    std::size_t size() const noexcept { return parent_.size(); }

    Index find(std::size_t index)
    {
        if (index >= parent_.size()) [[unlikely]] check_index(index, parent_.size(), "disjoint sets");
        auto i = static_cast<Index>(index);
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }

    // True when a and b were in different classes.
    bool unite(std::size_t a, std::size_t b)
    {
        const Index ra = find(a);
        const Index rb = find(b);
        if (ra == rb) return false;
        parent_[ra] = rb;
        return true;
    }

    bool same(std::size_t a, std::size_t b) { return find(a) == find(b); }

    // True while i is its class's root; no path is shortened.
    bool is_root(std::size_t i) const
    {
        if (i >= parent_.size()) [[unlikely]] check_index(i, parent_.size(), "disjoint sets");
        return parent_[i] == i;
    }

    // Number of classes (elements that are their own root).
    std::size_t class_count() const noexcept
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < parent_.size(); ++i) count += parent_[i] == i;
        return count;
    }

private:
    std::vector<Index> parent_;
};

using DisjointSets = BasicDisjointSets<std::size_t>;

}  // namespace morvalden
