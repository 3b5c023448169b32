#pragma once
// The simplifier's queue of proposed collapses: a four-ary min-heap in one
// flat array, the cheapest candidate first, then the smaller removed vertex,
// then the smaller kept one. Costs are never negative nor NaN, so their bit
// patterns order as the values do and the order is total: candidates come out
// in one order whatever the heap's layout, and dropping stale ones changes
// nothing but the layout. Four children per node halve the depth of a binary
// heap, and a node's children share a cache line or two.

#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace morvalden {

// One proposed collapse: `removed` merges into `kept`. The versions are those
// of the two vertices when it was proposed; a later collapse at either end
// makes it stale. Its normalised cost, the cost over the two ends' summed
// quadric weights, is not stored: while the candidate is valid its ends keep
// the quadrics it was proposed with, so the quotient comes out the same when
// the collapse is made, and the queue moves a quarter fewer bytes.
struct CollapseCandidate {
    double cost = 0.0;
    std::uint32_t removed_version = 0;
    std::uint32_t kept_version = 0;
    std::uint32_t removed = 0;
    std::uint32_t kept = 0;

    friend bool operator==(const CollapseCandidate&, const CollapseCandidate&) = default;
};

class CollapseHeap {
public:
    bool empty() const noexcept { return items_.empty(); }
    std::size_t size() const noexcept { return items_.size(); }
    std::span<const CollapseCandidate> items() const noexcept { return items_; }

    void push(const CollapseCandidate& c)
    {
        items_.push_back(c);
        sift_up(items_.size() - 1);
    }

    // The first candidate; the heap must not be empty.
    const CollapseCandidate& top() const noexcept { return items_.front(); }

    // Takes the first candidate off; the heap must not be empty.
    CollapseCandidate pop()
    {
        const CollapseCandidate top = items_.front();
        items_.front() = items_.back();
        items_.pop_back();
        if (!items_.empty()) sift_down(0);
        return top;
    }

    // Replaces the content and orders it.
    void assign(std::vector<CollapseCandidate> items)
    {
        items_ = std::move(items);
        heapify();
    }

    template <class Predicate>
    void remove_if(Predicate&& drop)
    {
        std::erase_if(items_, drop);
        heapify();
    }

private:
    static constexpr std::size_t kArity = 4;

    static bool before(const CollapseCandidate& a, const CollapseCandidate& b) noexcept
    {
        const std::uint64_t ca = std::bit_cast<std::uint64_t>(a.cost), cb = std::bit_cast<std::uint64_t>(b.cost);
        if (ca != cb) return ca < cb;
        const std::uint64_t pa = (std::uint64_t{a.removed} << 32) | a.kept, pb = (std::uint64_t{b.removed} << 32) | b.kept;
        return pa < pb;
    }

    void heapify()
    {
        for (std::size_t i = items_.size() / kArity + 1; i-- > 0;) sift_down(i);
    }

    void sift_up(std::size_t i)
    {
        const CollapseCandidate c = items_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / kArity;
            if (!before(c, items_[parent])) break;
            items_[i] = items_[parent];
            i = parent;
        }
        items_[i] = c;
    }

    void sift_down(std::size_t i)
    {
        const std::size_t n = items_.size();
        if (i >= n) return;
        const CollapseCandidate c = items_[i];
        for (;;) {
            const std::size_t first = i * kArity + 1;
            if (first >= n) break;
            std::size_t best = first;
            const std::size_t last = first + kArity < n ? first + kArity : n;
            for (std::size_t k = first + 1; k < last; ++k) {
                if (before(items_[k], items_[best])) best = k;
            }
            // The grandchildren of the way down are read next.
            if (best * kArity + 1 < n) __builtin_prefetch(&items_[best * kArity + 1]);
            if (!before(items_[best], c)) break;
            items_[i] = items_[best];
            i = best;
        }
        items_[i] = c;
    }

    std::vector<CollapseCandidate> items_;
};

}  // namespace morvalden
