#pragma once
// The simplifier's queue of proposed collapses: cheapest first, then the
// smaller removed vertex, then the smaller kept one (lod/collapse_heap.h).
//
// A million-triangle mesh queues millions of candidates, and a heap of them
// costs a cache miss per level on every pop. Here only the cheapest few
// thousand are near, small enough to stay in cache; the rest wait unordered
// in buckets of cost ranges, appended to as they come. When the near part
// runs dry the cheapest bucket becomes it, split first by sampled costs when
// it is large. Every candidate in a bucket costs at least what every near
// candidate costs, so candidates come out in exactly the order one heap of
// all of them would give. The near part is a sorted run, taken from the
// front, and a heap for the few candidates pushed below the buckets: one sort
// costs less than a heap's pops, and hardly any push lands there.
//
// A bucket is a list of fixed chunks from one pool, and emptied chunks go back
// to it: most new candidates land in the few buckets just above the heap,
// which grow far past any room reserved for them, and an array per bucket
// would copy itself at every growth and fault in fresh pages for each copy.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/chunked_buckets.h"
#include "core/pod_array.h"
#include "lod/collapse_heap.h"

namespace morvalden {

class CollapseQueue {
public:
    bool empty() const noexcept { return near_size() == 0 && far_count_ == 0; }
    std::size_t size() const noexcept { return near_size() + far_count_; }

    // Replaces the content.
    void assign(RandomAccessPodArray<CollapseCandidate> items);
    // Inline: every proposal comes here.
    void push(const CollapseCandidate& c)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(c.cost);
        if (bits < near_below_ || far_.empty()) [[unlikely]] {
            near_.push(c);
            return;
        }
        buckets_.append(far_[bucket_of(bits)], c);
        ++far_count_;
    }

    // The first candidate, or null when the near part is empty (the next pop
    // may still fill it from a bucket).
    const CollapseCandidate* peek() const noexcept
    {
        const bool run = run_at_ < run_.size();
        if (near_.empty()) return run ? &run_[run_at_] : nullptr;
        if (!run || CollapseOrder{}(near_.top(), run_[run_at_])) return &near_.top();
        return &run_[run_at_];
    }

    // The sorted run from its first candidate on, a guess at what comes after
    // the first for reading ahead: a push may yet come before them.
    std::span<const CollapseCandidate> run_ahead() const noexcept
    {
        return {run_.data() + run_at_, run_.size() - run_at_};
    }

    // Takes the first candidate off into `out`; false when the queue is empty.
    // `drop` names candidates that may be thrown away unseen (stale ones) when
    // a bucket is taken.
    template <class Predicate>
    bool pop(CollapseCandidate& out, Predicate&& drop)
    {
        while (near_size() == 0) {
            if (far_count_ == 0) return false;
            keep_if_not(far_.front(), drop);
            if (!split_first_bucket()) move_first_bucket_near();
        }
        const bool run = run_at_ < run_.size();
        if (!run || (!near_.empty() && CollapseOrder{}(near_.top(), run_[run_at_]))) {
            out = near_.pop();
        } else {
            out = run_[run_at_++];
        }
        return true;
    }

    template <class Predicate>
    void remove_if(Predicate&& drop)
    {
        near_.remove_if(drop);
        std::size_t kept = 0;
        for (std::size_t i = run_at_; i < run_.size(); ++i) {
            if (!drop(run_[i])) run_[kept++] = run_[i];
        }
        run_.resize(kept);
        run_at_ = 0;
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

    std::size_t near_size() const noexcept { return near_.size() + (run_.size() - run_at_); }

    // Splits the first bucket by sampled costs when it is too large for the
    // heap; false when it is small enough or all its samples cost the same.
    bool split_first_bucket();
    void move_first_bucket_near();
    std::size_t bucket_of(std::uint64_t bits) const noexcept
    {
        // Most pushes land in the last two buckets, the dear end that grows.
        const std::size_t n = lowest_.size();
        if (n >= 2 && bits >= lowest_[n - 2]) return bits >= lowest_[n - 1] ? n - 1 : n - 2;
        return bucket_holding(lowest_, bits);
    }

    CollapseHeap near_;                    // pushed below the buckets
    RandomAccessPodArray<CollapseCandidate> run_;  // a bucket, sorted; taken from run_at_ on
    std::size_t run_at_ = 0;
    RandomAccessPodArray<CollapseCandidate> spare_;  // room for sorting the run
    // Costs whose bits lie below this go to the heap, the others to a bucket.
    std::uint64_t near_below_ = 0;
    std::vector<Bucket> far_;              // by ascending lowest cost; the first one's is near_below_
    std::vector<std::uint64_t> lowest_;    // far_[i].lowest, searched on every push
    std::size_t far_count_ = 0;
    Buckets buckets_{"collapse queue chunks"};
};

}  // namespace morvalden
