#pragma once
// Unordered buckets of entries kept as lists of fixed-size chunks from one
// pool, for queues that hold most of their entries outside a small heap.
// A growing bucket never copies itself, and chunks a bucket gives up are
// reused before the pool grows: fresh memory costs a page fault per page,
// more than the entries written to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "core/index_room.h"
#include "core/pod_array.h"

namespace morvalden {

// How many of the ascending `keys` are at most `key` (std::upper_bound's
// place), halving without a branch on the comparisons: the keys searched for
// come in as good as random order, and a mispredicted branch per halving
// would cost more than the search.
inline std::size_t count_at_most(std::span<const std::uint64_t> keys, std::uint64_t key) noexcept
{
    if (keys.empty()) return 0;
    const std::uint64_t* base = keys.data();
    std::size_t n = keys.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half] <= key ? base + half : base;
        n -= half;
    }
    return static_cast<std::size_t>(base - keys.data()) + (*base <= key ? 1 : 0);
}

template <class T>
class ChunkedBuckets {
public:
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkShift;  // entries per chunk
    static constexpr std::size_t kWriteAhead = (256 + sizeof(T) - 1) / sizeof(T);  // entries

    struct Bucket {
        std::uint64_t lowest = 0;           // key bits; a bucket holds keys up to the next one's lowest
        std::vector<std::uint32_t> chunks;  // in the pool, in order
        std::size_t count = 0;
    };

    // `what` names the pool in the error raised when it outgrows 32-bit chunk numbers.
    explicit ChunkedBuckets(const char* what) noexcept : what_(what) {}

    T& item(const Bucket& b, std::size_t i) noexcept
    {
        return pool_[(std::size_t{b.chunks[i >> kChunkShift]} << kChunkShift) + (i & (kChunk - 1))];
    }
    const T& item(const Bucket& b, std::size_t i) const noexcept
    {
        return pool_[(std::size_t{b.chunks[i >> kChunkShift]} << kChunkShift) + (i & (kChunk - 1))];
    }

    void append(Bucket& b, const T& e)
    {
        if ((b.count & (kChunk - 1)) == 0 && (b.count >> kChunkShift) == b.chunks.size()) [[unlikely]] add_chunk(b);
        T* at = &item(b, b.count++);
        *at = e;
        // Claim the line a few entries on ahead of the writes that fill it:
        // a bucket's chunks are cold, and a write that misses holds up the
        // ones after it. Within the chunk only; past its end is no entry.
        if ((b.count & (kChunk - 1)) + kWriteAhead < kChunk) __builtin_prefetch(at + kWriteAhead, 1);
    }

    // Drops every bucket and takes `items` over as the pool's first chunks, in
    // order: the bucket returned holds them without a copy.
    Bucket adopt(RandomAccessPodArray<T> items)
    {
        free_.clear();
        Bucket first;
        first.count = items.size();
        const std::size_t chunks = (items.size() + kChunk - 1) >> kChunkShift;
        check_index_room(chunks, 0, what_);
        first.chunks.resize(chunks);
        for (std::size_t i = 0; i < chunks; ++i) first.chunks[i] = static_cast<std::uint32_t>(i);
        pool_ = std::move(items);
        pool_.resize(chunks << kChunkShift);
        return first;
    }

    // Chunks past the bucket's count go back for reuse.
    void free_chunks_after(Bucket& b)
    {
        const std::size_t needed = (b.count + kChunk - 1) >> kChunkShift;
        while (b.chunks.size() > needed) {
            free_.push_back(b.chunks.back());
            b.chunks.pop_back();
        }
    }

    // Keeps, in order, the entries `drop` does not name, and returns how many
    // it dropped; `touch(e)` is asked a few entries ahead, for a `drop` that
    // reads scattered memory.
    template <class Drop, class Touch>
    std::size_t keep_if_not(Bucket& b, Drop&& drop, Touch&& touch)
    {
        constexpr std::size_t kAhead = 16;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < b.count; ++i) {
            if (i + kAhead < b.count) touch(item(b, i + kAhead));
            // Without a branch: whether an entry goes is often as good as
            // random. kept <= i, so the slot written was read already.
            const T e = item(b, i);
            item(b, kept) = e;
            kept += drop(e) ? 0 : 1;
        }
        const std::size_t dropped = b.count - kept;
        b.count = kept;
        free_chunks_after(b);
        return dropped;
    }

    // Where to cut a large bucket into pieces of about `piece_size` entries:
    // the bucket's lowest key, then the keys found at evenly spaced places (at
    // most `most_samples` of them), without repeats. One bound means no cut
    // divides it.
    template <class Key>
    std::vector<std::uint64_t> split_bounds(const Bucket& b, Key&& key, std::size_t piece_size,
                                            std::size_t most_samples) const
    {
        const std::size_t n = b.count;
        const std::size_t samples = std::min(n, most_samples);
        std::vector<std::uint64_t> sampled(samples);
        for (std::size_t i = 0; i < samples; ++i) sampled[i] = key(item(b, i * n / samples));
        std::sort(sampled.begin(), sampled.end());
        const std::size_t pieces = std::min(samples, (n + piece_size - 1) / piece_size);
        std::vector<std::uint64_t> bounds{b.lowest};
        for (std::size_t p = 1; p < pieces; ++p) {
            const std::uint64_t cut = sampled[p * samples / pieces];
            if (cut > bounds.back()) bounds.push_back(cut);
        }
        return bounds;
    }

    // Deals the entries of `whole` out to one bucket per bound (ascending, the
    // first no more than any key), each entry to the last bound at most its
    // key. A chunk read through goes back at once, so the pieces reuse it.
    template <class Key>
    std::vector<Bucket> split(Bucket whole, std::span<const std::uint64_t> bounds, Key&& key)
    {
        std::vector<Bucket> pieces(bounds.size());
        for (std::size_t i = 0; i < bounds.size(); ++i) pieces[i].lowest = bounds[i];
        for (std::size_t k = 0; k < whole.chunks.size(); ++k) {
            const std::size_t base = std::size_t{whole.chunks[k]} << kChunkShift;
            const std::size_t in_chunk = std::min(kChunk, whole.count - (k << kChunkShift));
            for (std::size_t i = 0; i < in_chunk; ++i) {
                const T e = pool_[base + i];
                append(pieces[count_at_most(bounds, key(e)) - 1], e);
            }
            free_.push_back(whole.chunks[k]);
        }
        return pieces;
    }

    // Replaces the first of `far` (buckets by ascending lowest key, whose
    // lowest keys `lowest` repeats) by its pieces at `bounds`.
    template <class Key>
    void split_first(std::vector<Bucket>& far, std::vector<std::uint64_t>& lowest,
                     std::span<const std::uint64_t> bounds, Key&& key)
    {
        std::vector<Bucket> pieces = split(std::move(far.front()), bounds, std::forward<Key>(key));
        far.erase(far.begin());
        far.insert(far.begin(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
        lowest.erase(lowest.begin());
        lowest.insert(lowest.begin(), bounds.begin(), bounds.end());
    }

    // Appends the bucket's entries to `out`, in order, and empties it.
    void move_out(Bucket& b, RandomAccessPodArray<T>& out)
    {
        for (std::size_t k = 0; k < b.chunks.size(); ++k) {
            const std::size_t in_chunk = std::min(kChunk, b.count - (k << kChunkShift));
            out.append(&pool_[std::size_t{b.chunks[k]} << kChunkShift], in_chunk);
        }
        b.count = 0;
        free_chunks_after(b);
    }

private:
    // Apart from append, whose common path then saves no registers.
    [[gnu::noinline]] void add_chunk(Bucket& b) { b.chunks.push_back(new_chunk()); }

    std::uint32_t new_chunk()
    {
        if (!free_.empty()) {
            const std::uint32_t c = free_.back();
            free_.pop_back();
            return c;
        }
        const std::size_t c = pool_.size() >> kChunkShift;
        check_index_room(c + 1, 0, what_);
        pool_.extend(kChunk);
        return static_cast<std::uint32_t>(c);
    }

    RandomAccessPodArray<T> pool_;
    std::vector<std::uint32_t> free_;
    const char* what_;
};

// The bucket holding `bits`: the last whose lowest key is at most `bits`
// (the first when none is), `lowest` listing the buckets' lowest keys in order.
inline std::size_t bucket_holding(std::span<const std::uint64_t> lowest, std::uint64_t bits) noexcept
{
    const std::size_t at_most = count_at_most(lowest, bits);
    return at_most == 0 ? 0 : at_most - 1;
}

}  // namespace morvalden
