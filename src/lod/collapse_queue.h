#pragma once
// The simplifier's queue of proposed collapses: cheapest first, then the
// smaller removed vertex, then the smaller kept one (lod/collapse_heap.h).
//
// A million-triangle mesh queues millions of candidates, and a heap of them
// costs a cache miss per level on every pop. Here only the cheapest few
// thousand sit in a heap, small enough to stay in cache; the rest wait
// unordered in buckets of cost ranges, appended to as they come. When the heap
// runs dry the cheapest bucket moves into it, split first by sampled costs
// when it is large. Every candidate in a bucket costs at least what every
// candidate in the heap costs, so candidates come out in exactly the order one
// heap of all of them would give.
//
// A bucket is a list of fixed chunks from one pool, and emptied chunks go back
// to it: most new candidates land in the few buckets just above the heap,
// which grow far past any room reserved for them, and an array per bucket
// would copy itself at every growth and fault in fresh pages for each copy.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/chunked_buckets.h"
#include "core/pod_array.h"
#include "lod/collapse_heap.h"

namespace morvalden {

class CollapseQueue {
public:
    bool empty() const noexcept { return near_.empty() && far_count_ == 0; }
    std::size_t size() const noexcept { return near_.size() + far_count_; }

    // Replaces the content.
    void assign(RandomAccessPodArray<CollapseCandidate> items);
    void push(const CollapseCandidate& c);

    // The first candidate, or null when the heap part is empty (the next pop
    // may still fill it from a bucket).
    const CollapseCandidate* peek() const noexcept { return near_.empty() ? nullptr : &near_.top(); }

    // Takes the first candidate off into `out`; false when the queue is empty.
    // `drop` names candidates that may be thrown away unseen (stale ones) when
    // a bucket is taken.
    template <class Predicate>
    bool pop(CollapseCandidate& out, Predicate&& drop)
    {
        while (near_.empty()) {
            if (far_count_ == 0) return false;
            keep_if_not(far_.front(), drop);
            if (!split_first_bucket()) move_first_bucket_near();
        }
        out = near_.pop();
        return true;
    }

    template <class Predicate>
    void remove_if(Predicate&& drop)
    {
        near_.remove_if(drop);
        for (Bucket& b : far_) keep_if_not(b, drop);
    }

    // Every queued candidate, in no particular order.
    std::vector<CollapseCandidate> items() const;

private:
    using Buckets = ChunkedBuckets<CollapseCandidate>;
    using Bucket = Buckets::Bucket;

    // A `drop` that reads scattered memory may offer `prefetch(c)`, to be
    // asked a few candidates ahead.
    template <class Predicate>
    void keep_if_not(Bucket& b, Predicate&& drop)
    {
        const auto touch = [&](const CollapseCandidate& c) {
            if constexpr (requires(const CollapseCandidate& x) { drop.prefetch(x); }) drop.prefetch(c);
        };
        far_count_ -= buckets_.keep_if_not(b, drop, touch);
    }

    // Splits the first bucket by sampled costs when it is too large for the
    // heap; false when it is small enough or all its samples cost the same.
    bool split_first_bucket();
    void move_first_bucket_near();
    std::size_t bucket_of(std::uint64_t cost_bits) const noexcept;

    CollapseHeap near_;
    // Costs whose bits lie below this go to the heap, the others to a bucket.
    std::uint64_t near_below_ = 0;
    std::vector<Bucket> far_;              // by ascending lowest cost; the first one's is near_below_
    std::vector<std::uint64_t> lowest_;    // far_[i].lowest, searched on every push
    std::size_t far_count_ = 0;
    Buckets buckets_{"collapse queue chunks"};
    RandomAccessPodArray<CollapseCandidate> gathered_;  // a bucket on its way into the heap
};

}  // namespace morvalden
