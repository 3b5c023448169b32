#pragma once
// Path halving: R. E. Tarjan, J. van Leeuwen, "Worst-case analysis of set union algorithms", 1984.
//
// Disjoint sets over the integers 0 .. size - 1 (union-find). Find halves the
// path it walks (every visited entry is pointed at its grandparent); unite
// links the root of the first argument under the root of the second, so a
// caller can choose which class keeps its root. No union by rank: callers that
// need a particular root rely on that rule. An index beyond the size throws
// InternalError.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/error.h"

namespace morvalden {

class DisjointSets {
public:
    DisjointSets() = default;
    explicit DisjointSets(std::size_t size) { reset(size); }

    // Makes every element its own class again.
    void reset(std::size_t size)
    {
        parent_.resize(size);
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    }

    std::size_t size() const noexcept { return parent_.size(); }

    std::size_t find(std::size_t i)
    {
        if (i >= parent_.size()) [[unlikely]] check_index(i, parent_.size(), "disjoint sets");
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }

    // True when a and b were in different classes.
    bool unite(std::size_t a, std::size_t b)
    {
        const std::size_t ra = find(a);
        const std::size_t rb = find(b);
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
    std::vector<std::size_t> parent_;
};

}  // namespace morvalden
