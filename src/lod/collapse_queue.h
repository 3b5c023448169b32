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

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "core/pod_array.h"
#include "lod/collapse_heap.h"

namespace morvalden {

// Ascending keys padded with the largest key to a power of two, so that the
// last key at most a given one is found in a fixed number of halvings without
// a branch on the comparisons: the keys searched for come in as good as
// random order, and a mispredicted branch per halving would cost more than
// the search.
class SearchBounds {
public:
    void assign(std::span<const std::uint64_t> keys);
    // The place of the last key at most `key`; 0 when none is.
    std::size_t last_at_most(std::uint64_t key) const noexcept
    {
        std::size_t base = 0;
        for (std::size_t half = half_; half > 0; half >>= 1) base += keys_[base + half] <= key ? half : 0;
        return base;
    }

private:
    std::vector<std::uint64_t> keys_;
    std::size_t half_ = 0;
};

class CollapseQueue {
public:
    bool empty() const noexcept { return near_size() == 0 && far_count_ == 0; }
    std::size_t size() const noexcept { return near_size() + far_count_; }

    // Replaces the content.
    void assign(RandomAccessPodArray<CollapseCandidate> items);
    // Inline: every proposal comes here.
    [[gnu::always_inline]] void push(const CollapseCandidate& c)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(c.cost);
        if (bits < near_below_ || far_.empty()) [[unlikely]] {
            near_.push(c);
            return;
        }
        append(far_[bucket_of(bits)], c);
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
            take_first_bucket(drop);
        }
        const bool run = run_at_ < run_.size();
        if (!run || (!near_.empty() && CollapseOrder{}(near_.top(), run_[run_at_]))) {
            out = near_.pop();
        } else {
            out = run_[run_at_++];
        }
        return true;
    }

    // Takes off the first candidates while `drop` names them, without
    // taking a bucket near.
    template <class Predicate>
    void drop_front_while(Predicate&& drop)
    {
        for (const CollapseCandidate* c = peek(); c && drop(*c); c = peek()) {
            if (!near_.empty() && c == &near_.top()) {
                near_.pop();
            } else {
                ++run_at_;
            }
        }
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

    static constexpr std::size_t kChunkShift = 10;
    // Candidates per chunk of the buckets' pool. assign takes its candidates
    // over as whole chunks: room for whole chunks saves it a copy.
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkShift;

    // This many candidates near stay in a core's own cache.
    static constexpr std::size_t kNearRoom = 8192;

private:
    static constexpr std::size_t kWriteAhead = 11;  // candidates, about 256 bytes
    // A pass over a bucket asks `drop` to look this many candidates ahead,
    // and reads the candidates themselves further ahead still.
    static constexpr std::size_t kTestAhead = 24;
    static constexpr std::size_t kReadAhead = 64;

    // Candidates in fixed chunks of one pool, in order; the next one goes to
    // `at`, and a new chunk is taken when `at` meets `end`.
    struct Bucket {
        std::vector<std::uint32_t> chunks;
        std::size_t count = 0;
        std::size_t at = 0;
        std::size_t end = 0;
    };

    [[gnu::always_inline]] void append(Bucket& b, const CollapseCandidate& c)
    {
        if (b.at == b.end) [[unlikely]] add_chunk(b);
        CollapseCandidate* slot = pool_.data() + b.at;
        *slot = c;
        ++b.at;
        ++b.count;
        // Claim the line a few candidates on ahead of the writes that fill
        // it: a bucket's chunks are cold, and a write that misses holds up
        // the ones after it. Within the chunk only.
        if (b.at + kWriteAhead < b.end) __builtin_prefetch(slot + kWriteAhead, 1);
    }
    [[gnu::noinline]] void add_chunk(Bucket& b);
    // Where the bucket's candidate i lies in the pool.
    std::size_t place(const Bucket& b, std::size_t i) const noexcept
    {
        return (std::size_t{b.chunks[i >> kChunkShift]} << kChunkShift) + (i & (kChunk - 1));
    }
    // Sets where the next candidate goes after the count changed, giving
    // back the chunks past it.
    void settle(Bucket& b);

    // Keeps, in order, the candidates `drop` does not name. A `drop` that
    // reads scattered memory may offer `prefetch(c)`, to be asked a few
    // candidates ahead.
    template <class Predicate>
    void keep_if_not(Bucket& b, Predicate&& drop)
    {
        std::size_t kept = 0;
        CollapseCandidate* pool = pool_.data();
        for (std::size_t k = 0, i = 0; k < b.chunks.size(); ++k) {
            CollapseCandidate* chunk = pool + (std::size_t{b.chunks[k]} << kChunkShift);
            const std::size_t in_chunk = std::min(kChunk, b.count - i);
            for (std::size_t j = 0; j < in_chunk; ++j, ++i) {
                if constexpr (requires(const CollapseCandidate& x) { drop.prefetch(x); }) {
                    if (j + kReadAhead < in_chunk) __builtin_prefetch(&chunk[j + kReadAhead]);
                    if (j + kTestAhead < in_chunk) drop.prefetch(chunk[j + kTestAhead]);
                }
                // Without a branch: whether a candidate goes is often as good
                // as random. kept <= i, so the slot written was read already.
                const CollapseCandidate c = chunk[j];
                pool[place(b, kept)] = c;
                kept += drop(c) ? 0 : 1;
            }
        }
        far_count_ -= b.count - kept;
        b.count = kept;
        settle(b);
    }

    std::size_t near_size() const noexcept { return near_.size() + (run_.size() - run_at_); }

    // Calls `visit(c, ahead)` on the bucket's candidates in order, `ahead`
    // null or a candidate a few places on, for a `drop` that reads scattered
    // memory to ask for, and `read_through(chunk)` after each chunk.
    template <class Visit, class ReadThrough>
    void for_each_in(const Bucket& b, Visit&& visit, ReadThrough&& read_through)
    {
        for (std::size_t k = 0; k < b.chunks.size(); ++k) {
            const std::size_t base = std::size_t{b.chunks[k]} << kChunkShift;
            const std::size_t in_chunk = std::min(kChunk, b.count - (k << kChunkShift));
            for (std::size_t j = 0; j < in_chunk; ++j) {
                // Read afresh: a visit may grow the pool. The candidate read
                // for `ahead` is asked for further on still: a chunk is cold,
                // and the reads would wait on it.
                if (j + kReadAhead < in_chunk) __builtin_prefetch(&pool_[base + j + kReadAhead]);
                const CollapseCandidate* ahead = j + kTestAhead < in_chunk ? &pool_[base + j + kTestAhead] : nullptr;
                visit(pool_[base + j], ahead);
            }
            read_through(b.chunks[k]);
        }
    }

    template <class Predicate>
    static void ask_ahead(Predicate& drop, const CollapseCandidate* ahead)
    {
        if constexpr (requires(const CollapseCandidate& x) { drop.prefetch(x); }) {
            if (ahead) drop.prefetch(*ahead);
        }
    }

    // The first bucket becomes the near run, or, when it is too large for
    // it, slices by sampled costs, and the candidates `drop` names go on the
    // way: a pass over them to drop them first would cost about as much as
    // the move.
    template <class Predicate>
    void take_first_bucket(Predicate&& drop)
    {
        if (far_.front().count > kNearRoom) {
            const std::vector<std::uint64_t> bounds = split_bounds(far_.front());
            if (bounds.size() > 1) {  // else one cost throughout: no bound divides it
                split_first_bucket(bounds, drop);
                return;
            }
        }
        move_first_bucket_near(drop);
    }

    // Costs at evenly spaced places, where to cut the first bucket.
    std::vector<std::uint64_t> split_bounds(const Bucket& b) const;

    // Deals the first bucket's candidates out to a slice per bound, each to
    // the last whose bound is at most its cost. A chunk read through goes
    // back at once: the slices reuse it, and the split needs hardly more room
    // than the bucket had.
    template <class Predicate>
    void split_first_bucket(const std::vector<std::uint64_t>& bounds, Predicate& drop)
    {
        std::vector<Bucket> slices(bounds.size());
        SearchBounds search;
        search.assign(bounds);
        Bucket whole = std::move(far_.front());
        std::size_t kept = 0;
        // Without a branch on whether a candidate goes, often as good as
        // random: each is written, and its slice grows only when it stays.
        for_each_in(
            whole,
            [&](const CollapseCandidate& c, const CollapseCandidate* ahead) {
                ask_ahead(drop, ahead);
                Bucket& slice = slices[search.last_at_most(std::bit_cast<std::uint64_t>(c.cost))];
                const CollapseCandidate copy = c;  // before a new chunk may move the pool
                if (slice.at == slice.end) [[unlikely]] add_chunk(slice);
                pool_[slice.at] = copy;
                if (slice.at + kWriteAhead < slice.end) __builtin_prefetch(&pool_[slice.at + kWriteAhead], 1);
                const std::size_t stays = drop(copy) ? 0 : 1;
                slice.at += stays;
                slice.count += stays;
                kept += stays;
            },
            [&](std::uint32_t chunk) { free_.push_back(chunk); });
        far_count_ -= whole.count - kept;
        for (Bucket& slice : slices) settle(slice);
        far_.erase(far_.begin());
        far_.insert(far_.begin(), std::make_move_iterator(slices.begin()), std::make_move_iterator(slices.end()));
        lowest_.erase(lowest_.begin());
        lowest_.insert(lowest_.begin(), bounds.begin(), bounds.end());
        far_search_.assign(lowest_);
    }

    // Nothing is near: the first bucket becomes the run, sorted.
    template <class Predicate>
    void move_first_bucket_near(Predicate& drop)
    {
        Bucket& first = far_.front();
        run_.clear();
        run_at_ = 0;
        CollapseCandidate* out = run_.extend(first.count);
        std::size_t kept = 0;
        for_each_in(
            first,
            [&](const CollapseCandidate& c, const CollapseCandidate* ahead) {
                ask_ahead(drop, ahead);
                out[kept] = c;
                kept += drop(c) ? 0 : 1;
            },
            [](std::uint32_t) {});
        run_.resize(kept);
        far_count_ -= first.count;
        first.count = 0;
        settle(first);
        sort_run();
        far_.erase(far_.begin());
        lowest_.erase(lowest_.begin());
        far_search_.assign(lowest_);
        near_below_ = far_.empty() ? std::numeric_limits<std::uint64_t>::max() : lowest_.front();
    }
    void sort_run();

    std::size_t bucket_of(std::uint64_t bits) const noexcept
    {
        // Most pushes land in the last two buckets, the dear end that grows.
        const std::size_t n = lowest_.size();
        if (n >= 2 && bits >= lowest_[n - 2]) return bits >= lowest_[n - 1] ? n - 1 : n - 2;
        return far_search_.last_at_most(bits);
    }

    CollapseHeap near_;                    // pushed below the buckets
    RandomAccessPodArray<CollapseCandidate> run_;  // a bucket, sorted; taken from run_at_ on
    std::size_t run_at_ = 0;
    RandomAccessPodArray<CollapseCandidate> spare_;  // room for sorting the run
    // Costs whose bits lie below this go to the heap, the others to a bucket.
    std::uint64_t near_below_ = 0;
    std::vector<Bucket> far_;              // by ascending lowest cost; the first one's is near_below_
    std::vector<std::uint64_t> lowest_;    // the buckets' lowest cost bits
    SearchBounds far_search_;              // lowest_, searched on every push
    std::size_t far_count_ = 0;
    // The buckets' chunks, and those given back, reused before the pool
    // grows: fresh memory costs a page fault per page.
    RandomAccessPodArray<CollapseCandidate> pool_;
    std::vector<std::uint32_t> free_;
};

}  // namespace morvalden
