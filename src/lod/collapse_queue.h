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
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkShift;  // candidates per chunk

    struct Bucket {
        std::uint64_t lowest = 0;            // cost bits; a bucket holds costs up to the next one's lowest
        std::vector<std::uint32_t> chunks;   // in the pool, in order
        std::size_t count = 0;
    };

    CollapseCandidate& item(const Bucket& b, std::size_t i) noexcept
    {
        return pool_[(std::size_t{b.chunks[i >> kChunkShift]} << kChunkShift) + (i & (kChunk - 1))];
    }
    const CollapseCandidate& item(const Bucket& b, std::size_t i) const noexcept
    {
        return pool_[(std::size_t{b.chunks[i >> kChunkShift]} << kChunkShift) + (i & (kChunk - 1))];
    }

    void append(Bucket& b, const CollapseCandidate& c)
    {
        if ((b.count & (kChunk - 1)) == 0 && (b.count >> kChunkShift) == b.chunks.size()) b.chunks.push_back(new_chunk());
        item(b, b.count++) = c;
    }

    // Keeps, in order, the candidates `drop` does not name; emptied chunks go
    // back. A `drop` that reads scattered memory may offer `prefetch(c)`, to be
    // asked a few candidates ahead.
    template <class Predicate>
    void keep_if_not(Bucket& b, Predicate&& drop)
    {
        constexpr std::size_t kAhead = 16;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < b.count; ++i) {
            if constexpr (requires(const CollapseCandidate& c) { drop.prefetch(c); }) {
                if (i + kAhead < b.count) drop.prefetch(item(b, i + kAhead));
            }
            const CollapseCandidate& c = item(b, i);
            if (!drop(c)) item(b, kept++) = c;
        }
        far_count_ -= b.count - kept;
        b.count = kept;
        free_chunks_after(b);
    }

    std::uint32_t new_chunk();
    void free_chunks_after(Bucket& b);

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
    // The chunks, kChunk candidates each, and those free for reuse: new memory
    // costs a page fault per page, more than the candidates written to it.
    RandomAccessPodArray<CollapseCandidate> pool_;
    std::vector<std::uint32_t> free_;
    RandomAccessPodArray<CollapseCandidate> gathered_;  // a bucket on its way into the heap
};

}  // namespace morvalden
