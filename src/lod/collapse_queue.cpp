#include "lod/collapse_queue.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace morvalden {
namespace {

// A heap of this many candidates stays in a core's own cache.
constexpr std::size_t kNearRoom = 16384;
// A bucket too large for the heap is split into pieces of about this size.
constexpr std::size_t kPieceSize = kNearRoom / 4;
constexpr std::size_t kMostSamples = 4096;

std::uint64_t cost_bits(const CollapseCandidate& c) noexcept { return std::bit_cast<std::uint64_t>(c.cost); }

}  // namespace

void CollapseQueue::assign(RandomAccessPodArray<CollapseCandidate> items)
{
    near_.assign({});
    near_below_ = 0;
    spare_.clear();
    far_.clear();
    lowest_.clear();
    far_count_ = items.size();
    far_.push_back({0, std::move(items)});
    lowest_.push_back(0);
}

std::size_t CollapseQueue::bucket_of(std::uint64_t bits) const noexcept
{
    // The last bucket whose lowest cost is at most `bits`; the first one's is
    // at most every cost that gets here.
    const auto after = std::upper_bound(lowest_.begin(), lowest_.end(), bits);
    return after == lowest_.begin() ? 0 : static_cast<std::size_t>(after - lowest_.begin()) - 1;
}

void CollapseQueue::push(const CollapseCandidate& c)
{
    const std::uint64_t bits = cost_bits(c);
    if (bits < near_below_ || far_.empty()) {
        near_.push(c);
        return;
    }
    far_[bucket_of(bits)].items.push_back(c);
    ++far_count_;
}

bool CollapseQueue::split_first_bucket()
{
    Bucket& first = far_.front();
    const std::size_t n = first.items.size();
    if (n <= kNearRoom) return false;
    // Costs at evenly spaced places: the input's order is the mesh's, so they
    // spread over the range without a random generator.
    const std::size_t samples = std::min(n, kMostSamples);
    std::vector<std::uint64_t> sampled(samples);
    for (std::size_t i = 0; i < samples; ++i) sampled[i] = cost_bits(first.items[i * n / samples]);
    std::sort(sampled.begin(), sampled.end());
    const std::size_t pieces = std::min(samples, (n + kPieceSize - 1) / kPieceSize);
    std::vector<std::uint64_t> bounds{first.lowest};
    for (std::size_t p = 1; p < pieces; ++p) {
        const std::uint64_t b = sampled[p * samples / pieces];
        if (b > bounds.back()) bounds.push_back(b);
    }
    if (bounds.size() == 1) return false;  // one cost throughout: no bound divides it

    std::vector<Bucket> pieces_of(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        pieces_of[i].lowest = bounds[i];
        if (!spare_.empty()) {
            pieces_of[i].items = std::move(spare_.back());
            spare_.pop_back();
            pieces_of[i].items.clear();
        }
    }
    // Pieces sized ahead, with room for what comes later: growing hundreds of
    // arrays step by step copies each several times.
    std::vector<std::uint32_t> piece(n);
    std::vector<std::size_t> count(bounds.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto after = std::upper_bound(bounds.begin(), bounds.end(), cost_bits(first.items[i]));
        piece[i] = static_cast<std::uint32_t>(after - bounds.begin() - 1);
        ++count[piece[i]];
    }
    for (std::size_t p = 0; p < bounds.size(); ++p) pieces_of[p].items.reserve(count[p] + count[p] / 2 + 64);
    for (std::size_t i = 0; i < n; ++i) pieces_of[piece[i]].items.push_back(first.items[i]);
    first.items.clear();
    spare_.push_back(std::move(first.items));
    far_.erase(far_.begin());
    far_.insert(far_.begin(), std::make_move_iterator(pieces_of.begin()), std::make_move_iterator(pieces_of.end()));
    lowest_.erase(lowest_.begin());
    lowest_.insert(lowest_.begin(), bounds.begin(), bounds.end());
    return true;
}

void CollapseQueue::move_first_bucket_near()
{
    Bucket& first = far_.front();
    far_count_ -= first.items.size();
    // The heap is empty: the bucket becomes its content.
    near_.assign_copy(first.items.span());
    first.items.clear();
    spare_.push_back(std::move(first.items));
    far_.erase(far_.begin());
    lowest_.erase(lowest_.begin());
    near_below_ = far_.empty() ? std::numeric_limits<std::uint64_t>::max() : lowest_.front();
}

std::vector<CollapseCandidate> CollapseQueue::items() const
{
    std::vector<CollapseCandidate> out(near_.items().begin(), near_.items().end());
    for (const Bucket& b : far_) out.insert(out.end(), b.items.begin(), b.items.end());
    return out;
}

}  // namespace morvalden
