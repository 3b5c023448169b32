#include "lod/collapse_queue.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "core/index_room.h"

namespace morvalden {
namespace {

// A heap of this many candidates stays in a core's own cache.
constexpr std::size_t kNearRoom = 16384;
// A bucket too large for the heap is split into pieces of about this size.
constexpr std::size_t kPieceSize = kNearRoom / 4;
constexpr std::size_t kMostSamples = 4096;
constexpr std::size_t kEvenPieces = 4;

std::uint64_t cost_bits(const CollapseCandidate& c) noexcept { return std::bit_cast<std::uint64_t>(c.cost); }

// Where to cut a bucket too large for the heap: the bucket's lowest cost, then
// costs found at evenly spaced places, the first few pieces of about
// kPieceSize and each later one twice the one before. Most targets are met
// long before the dear end of the queue is reached, so the dear end stays in
// a few large buckets: a push searches fewer bounds, and a piece that is
// reached is cut again then. One bound means no cut divides the bucket.
template <class Buckets>
std::vector<std::uint64_t> growing_bounds(const Buckets& buckets, const typename Buckets::Bucket& b)
{
    const std::size_t n = b.count;
    const std::size_t samples = std::min(n, kMostSamples);
    std::vector<std::uint64_t> sampled(samples);
    for (std::size_t i = 0; i < samples; ++i) sampled[i] = cost_bits(buckets.item(b, i * n / samples));
    std::sort(sampled.begin(), sampled.end());
    std::vector<std::uint64_t> bounds{b.lowest};
    std::size_t piece = kPieceSize;
    for (std::size_t at = piece, cut_count = 1; at < n; at += piece, ++cut_count) {
        const std::uint64_t cut = sampled[at * samples / n];
        if (cut > bounds.back()) bounds.push_back(cut);
        if (cut_count >= kEvenPieces) piece *= 2;
    }
    return bounds;
}

// Below this many candidates a comparison sort is as quick.
constexpr std::size_t kRadixFrom = 256;
constexpr int kDigitBits = 8;

// Sorts by CollapseOrder: a stable sort by cost, a digit at a time over the
// bits in which the run's costs differ (the cost bits order as the costs do),
// then each group of one cost by its ends. A comparison sort of candidates
// whose order is as good as random mispredicts about every other compare.
void sort_run(RandomAccessPodArray<CollapseCandidate>& run, RandomAccessPodArray<CollapseCandidate>& spare)
{
    const std::size_t n = run.size();
    if (n < kRadixFrom) {
        std::sort(run.begin(), run.end(), CollapseOrder{});
        return;
    }
    std::uint64_t differ = 0;
    const std::uint64_t first = cost_bits(run[0]);
    for (const CollapseCandidate& c : run) differ |= cost_bits(c) ^ first;
    const int width = 64 - std::countl_zero(differ);
    spare.clear();
    CollapseCandidate* from = run.data();
    CollapseCandidate* to = spare.extend(n);
    for (int shift = 0; shift < width; shift += kDigitBits) {
        std::size_t at[std::size_t{1} << kDigitBits] = {};
        const auto digit = [shift](const CollapseCandidate& c) {
            return static_cast<std::size_t>((cost_bits(c) >> shift) & ((1u << kDigitBits) - 1));
        };
        for (std::size_t i = 0; i < n; ++i) ++at[digit(from[i])];
        if (at[digit(from[0])] == n) continue;  // one digit throughout: the order stands
        std::size_t sum = 0;
        for (std::size_t& a : at) sum += std::exchange(a, sum);
        for (std::size_t i = 0; i < n; ++i) to[at[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != run.data()) std::copy_n(from, n, run.data());
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && cost_bits(run[j]) == cost_bits(run[i])) ++j;
        if (j - i > 1) std::sort(run.begin() + i, run.begin() + j, CollapseOrder{});
        i = j;
    }
}

}  // namespace

void CollapseQueue::assign(RandomAccessPodArray<CollapseCandidate> items)
{
    near_.assign({});
    run_.clear();
    run_at_ = 0;
    near_below_ = 0;
    far_.clear();
    lowest_.clear();
    far_count_ = items.size();
    far_.push_back(buckets_.adopt(std::move(items)));
    lowest_.push_back(0);
}

bool CollapseQueue::split_first_bucket()
{
    if (far_.front().count <= kNearRoom) return false;
    // Costs at evenly spaced places: the input's order is the mesh's, so they
    // spread over the range without a random generator.
    const std::vector<std::uint64_t> bounds = growing_bounds(buckets_, far_.front());
    if (bounds.size() == 1) return false;  // one cost throughout: no bound divides it

    // A chunk read through goes back at once: the pieces reuse it, and the
    // split needs hardly more room than the bucket had.
    buckets_.split_first(far_, lowest_, bounds, cost_bits);
    return true;
}

void CollapseQueue::move_first_bucket_near()
{
    Bucket& first = far_.front();
    far_count_ -= first.count;
    // The near part is empty: the bucket becomes the run.
    run_.clear();
    run_at_ = 0;
    buckets_.move_out(first, run_);
    sort_run(run_, spare_);
    far_.erase(far_.begin());
    lowest_.erase(lowest_.begin());
    near_below_ = far_.empty() ? std::numeric_limits<std::uint64_t>::max() : lowest_.front();
}

std::vector<CollapseCandidate> CollapseQueue::items() const
{
    std::vector<CollapseCandidate> out(near_.items().begin(), near_.items().end());
    out.insert(out.end(), run_.begin() + static_cast<std::ptrdiff_t>(run_at_), run_.end());
    for (const Bucket& b : far_) {
        for (std::size_t i = 0; i < b.count; ++i) out.push_back(buckets_.item(b, i));
    }
    return out;
}

}  // namespace morvalden
