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

void sort_run(RandomAccessPodArray<CollapseCandidate>& run, RandomAccessPodArray<CollapseCandidate>& spare)
{
    const std::size_t n = run.size();
    if (n == 0) return;
    check_index_room(n, 0, "collapse queue run");
    std::uint64_t differ = 0;
    const std::uint64_t first = cost_bits(run[0]);
    for (const CollapseCandidate& c : run) differ |= cost_bits(c) ^ first;
    spare.clear();
    sort_by_cost_digits(run.data(), n, 64 - std::countl_zero(differ), spare.extend(n));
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
