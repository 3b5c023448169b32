#pragma once
// A four-ary heap in one flat array: the item that `Before` puts first comes
// out first. Four children per node halve the depth of a binary heap, and a
// node's children lie side by side, so a step down costs one or two cache
// lines; the simplifier's candidates and the hull's faces queue through it in
// millions, in a PodArray (core/pod_array.h), whose large blocks take huge
// pages. `Before` must be a strict weak order over the items held: callers
// with doubles keep NaN out of it (core/numeric.h). It may carry state (the
// heap keeps the instance it is given).

#include <cstddef>
#include <span>
#include <utility>

#include "core/pod_array.h"

namespace morvalden {

template <class T, class Before>
class QuadHeap {
public:
    explicit QuadHeap(Before before = Before{}) : before_(std::move(before)) {}

    bool empty() const noexcept { return items_.empty(); }
    std::size_t size() const noexcept { return items_.size(); }
    std::span<const T> items() const noexcept { return items_.span(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    // The first item; the heap must not be empty.
    const T& top() const noexcept { return items_[0]; }

    void push(const T& item)
    {
        items_.push_back(item);
        sift_up(items_.size() - 1);
    }

    // Takes the first item off; the heap must not be empty.
    T pop()
    {
        const T first = items_[0];
        const std::size_t last = items_.size() - 1;
        items_[0] = items_[last];
        items_.resize(last);
        if (last > 0) sift_down(0);
        return first;
    }

    // Replaces the content and orders it.
    void assign(RandomAccessPodArray<T> items)
    {
        items_ = std::move(items);
        heapify();
    }

    // Replaces the content with a copy, in the room the heap already has.
    void assign_copy(std::span<const T> items)
    {
        items_.clear();
        items_.append(items.data(), items.size());
        heapify();
    }

    template <class Predicate>
    void remove_if(Predicate&& drop)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!drop(items_[i])) items_[kept++] = items_[i];
        }
        items_.resize(kept);
        heapify();
    }

private:
    static constexpr std::size_t kArity = 4;

    bool before(const T& a, const T& b) const noexcept { return before_(a, b); }

    void heapify()
    {
        for (std::size_t i = items_.size() / kArity + 1; i-- > 0;) sift_down(i);
    }

    void sift_up(std::size_t i)
    {
        T item = items_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / kArity;
            if (!before(item, items_[parent])) break;
            items_[i] = items_[parent];
            i = parent;
        }
        items_[i] = item;
    }

    void sift_down(std::size_t i)
    {
        const std::size_t n = items_.size();
        if (i >= n) return;
        T item = items_[i];
        for (;;) {
            const std::size_t first = i * kArity + 1;
            if (first >= n) break;
            std::size_t best = first;
            const std::size_t last = first + kArity < n ? first + kArity : n;
            for (std::size_t k = first + 1; k < last; ++k) {
                if (before(items_[k], items_[best])) best = k;
            }
            // The children of the way down are read next.
            if (best * kArity + 1 < n) __builtin_prefetch(&items_[best * kArity + 1]);
            if (!before(items_[best], item)) break;
            items_[i] = items_[best];
            i = best;
        }
        items_[i] = item;
    }

    RandomAccessPodArray<T> items_;
    [[no_unique_address]] Before before_;
};

}  // namespace morvalden
