#include "lod/collapse_queue.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/index_room.h"

namespace morvalden {
namespace {

// A bucket too large to be taken near is split into slices of about this size.
constexpr std::size_t kSliceSize = CollapseQueue::kNearRoom / 4;
constexpr std::size_t kMostSamples = 1024;
constexpr std::size_t kEvenSlices = 4;

std::uint64_t cost_bits(const CollapseCandidate& c) noexcept { return std::bit_cast<std::uint64_t>(c.cost); }

// Where to cut a bucket too large for the heap: the bucket's lowest cost, then
// costs found at evenly spaced places, the first few slices of about
// kSliceSize and each later one twice the one before. Most targets are met
// long before the dear end of the queue is reached, so the dear end stays in
// a few large buckets: a push searches fewer bounds, and a slice that is
// reached is cut again then. One bound means no cut divides the bucket.
// `cost_at(i)` gives the cost bits of a bucket's candidate i of `n`.
template <class CostAt>
std::vector<std::uint64_t> growing_bounds(std::uint64_t lowest, std::size_t n, CostAt&& cost_at)
{
    const std::size_t samples = std::min(n, kMostSamples);
    std::vector<std::uint64_t> sampled(samples);
    for (std::size_t i = 0; i < samples; ++i) sampled[i] = cost_at(i * n / samples);
    std::sort(sampled.begin(), sampled.end());
    std::vector<std::uint64_t> bounds{lowest};
    std::size_t slice = kSliceSize;
    for (std::size_t at = slice, cut_count = 1; at < n; at += slice, ++cut_count) {
        const std::uint64_t cut = sampled[at * samples / n];
        if (cut > bounds.back()) bounds.push_back(cut);
        if (cut_count >= kEvenSlices) slice *= 2;
    }
    return bounds;
}

// Groups of at most this many candidates are sorted by insertion.
constexpr std::size_t kFewCandidates = 24;
constexpr int kFewestDigitBits = 4;
constexpr int kMostDigitBits = 12;

void insertion_sort(CollapseCandidate* items, std::size_t n)
{
    for (std::size_t i = 1; i < n; ++i) {
        const CollapseCandidate c = items[i];
        std::size_t j = i;
        for (; j > 0 && CollapseOrder{}(c, items[j - 1]); --j) items[j] = items[j - 1];
        items[j] = c;
    }
}

// Sorts the candidates by CollapseOrder, their cost bits all equal above the
// lowest `width`. The top digit of those bits deals them out into groups of
// about one candidate each (the cost bits order as the costs do); a group
// still large takes the next digit. One pass and a few short insertion sorts
// in place of a pass per digit of every bit in which the costs differ, and of
// a comparison sort whose compares, in as good as random order, mispredict
// about every other time.
void sort_by_cost_digits(CollapseCandidate* items, std::size_t n, int width, CollapseCandidate* spare)
{
    if (n <= kFewCandidates) {
        insertion_sort(items, n);
        return;
    }
    if (width == 0) {  // one cost throughout: the ends decide
        std::sort(items, items + n, CollapseOrder{});
        return;
    }
    const int bits = std::min({width, kMostDigitBits, std::max(kFewestDigitBits, static_cast<int>(std::bit_width(n)) - 1)});
    const int shift = width - bits;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const auto digit = [&](const CollapseCandidate& c) { return static_cast<std::size_t>((cost_bits(c) >> shift) & mask); };
    std::vector<std::uint32_t> at(std::size_t{1} << bits, 0);
    for (std::size_t i = 0; i < n; ++i) ++at[digit(items[i])];
    std::uint32_t sum = 0;
    for (std::uint32_t& a : at) sum += std::exchange(a, sum);
    // Each group's start becomes its end as it fills.
    for (std::size_t i = 0; i < n; ++i) spare[at[digit(items[i])]++] = items[i];
    std::copy_n(spare, n, items);
    std::uint32_t start = 0;
    for (const std::uint32_t end : at) {
        if (end - start > 1) sort_by_cost_digits(items + start, end - start, shift, spare);
        start = end;
    }
}

}  // namespace

void SearchBounds::assign(std::span<const std::uint64_t> keys)
{
    const std::size_t padded = std::bit_ceil(std::max<std::size_t>(keys.size(), 1));
    keys_.assign(keys.begin(), keys.end());
    keys_.resize(padded, std::numeric_limits<std::uint64_t>::max());
    half_ = padded / 2;
}

void CollapseQueue::assign(RandomAccessPodArray<CollapseCandidate> items)
{
    near_.assign({});
    run_.clear();
    run_at_ = 0;
    near_below_ = 0;
    far_.clear();
    lowest_.clear();
    free_.clear();
    far_count_ = items.size();
    // The candidates become the pool's first chunks, in order, without a copy.
    const std::size_t chunks = (items.size() + kChunk - 1) >> kChunkShift;
    check_index_room(chunks, 0, "collapse queue chunks");
    Bucket first;
    first.count = items.size();
    first.chunks.resize(chunks);
    for (std::size_t i = 0; i < chunks; ++i) first.chunks[i] = static_cast<std::uint32_t>(i);
    pool_ = std::move(items);
    pool_.resize(chunks << kChunkShift);
    settle(first);
    far_.push_back(std::move(first));
    lowest_.push_back(0);
    far_search_.assign(lowest_);
}

void CollapseQueue::add_chunk(Bucket& b)
{
    std::uint32_t c = 0;
    if (!free_.empty()) {
        c = free_.back();
        free_.pop_back();
    } else {
        const std::size_t next = pool_.size() >> kChunkShift;
        check_index_room(next + 1, 0, "collapse queue chunks");
        pool_.extend(kChunk);
        c = static_cast<std::uint32_t>(next);
    }
    b.chunks.push_back(c);
    b.at = std::size_t{c} << kChunkShift;
    b.end = b.at + kChunk;
}

void CollapseQueue::settle(Bucket& b)
{
    const std::size_t needed = (b.count + kChunk - 1) >> kChunkShift;
    while (b.chunks.size() > needed) {
        free_.push_back(b.chunks.back());
        b.chunks.pop_back();
    }
    if (b.chunks.empty()) {
        b.at = b.end = 0;  // the next append takes a chunk
        return;
    }
    b.end = (std::size_t{b.chunks.back()} << kChunkShift) + kChunk;
    b.at = b.end - (needed * kChunk - b.count);
}

std::vector<std::uint64_t> CollapseQueue::split_bounds(const Bucket& b) const
{
    // The input's order is the mesh's, so the samples spread over the range
    // without a random generator.
    return growing_bounds(lowest_.front(), b.count, [&](std::size_t i) { return cost_bits(pool_[place(b, i)]); });
}

void CollapseQueue::sort_run()
{
    const std::size_t n = run_.size();
    if (n == 0) return;
    check_index_room(n, 0, "collapse queue run");
    std::uint64_t differ = 0;
    const std::uint64_t first = cost_bits(run_[0]);
    for (const CollapseCandidate& c : run_) differ |= cost_bits(c) ^ first;
    spare_.clear();
    sort_by_cost_digits(run_.data(), n, 64 - std::countl_zero(differ), spare_.extend(n));
}

std::vector<CollapseCandidate> CollapseQueue::items() const
{
    std::vector<CollapseCandidate> out(near_.items().begin(), near_.items().end());
    out.insert(out.end(), run_.begin() + static_cast<std::ptrdiff_t>(run_at_), run_.end());
    for (const Bucket& b : far_) {
        for (std::size_t i = 0; i < b.count; ++i) out.push_back(pool_[place(b, i)]);
    }
    return out;
}

}  // namespace morvalden
