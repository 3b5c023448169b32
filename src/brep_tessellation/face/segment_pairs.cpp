#include "brep_tessellation/face/segment_pairs.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

// Two wide products with the seed in both: a loop hashes each of its points
// once, for the segments on both sides of it, and a segment's hash is the
// sum of its ends', the same either way round.
[[gnu::always_inline]] inline std::uint64_t end_hash(const PointKey& k, std::uint64_t seed) noexcept
{
    constexpr std::uint64_t k0 = 0xa0761d6478bd642fULL;
    constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbULL;
    constexpr std::uint64_t k2 = 0x8ebc6af09c88c6e3ULL;
    return folded_product(folded_product(k.x ^ seed ^ k0, k.y ^ seed ^ k1) ^ k.z, seed ^ k2);
}

// Where a set's first segment lies: its ends are read from the loop when a
// later segment's tag matches, which few that are not its twin do.
struct FirstMet {
    const Vec3* a;
    const Vec3* b;
};

bool same_ends(const FirstMet& met, const PointKey& a, const PointKey& b) noexcept
{
    const PointKey p = point_key(*met.a);
    const PointKey q = point_key(*met.b);
    return (p == a && q == b) || (p == b && q == a);
}

}  // namespace

SegmentPairs number_segment_pairs(std::span<const std::vector<Vec3>* const> loops)
{
    SegmentPairs out;
    std::size_t segment_count = 0;
    for (const std::vector<Vec3>* loop : loops) segment_count += loop->size();
    if (segment_count >= std::numeric_limits<std::uint32_t>::max()) fail("segment pairs: too many segments");
    // Filled in turn, each entry before it is read: clearing them first
    // would cost as much again.
    out.number_of.reset(new std::uint32_t[segment_count]);
    std::uint32_t* number_of = out.number_of.get();
    // A slot holds a set's number and one (0 where free), in half as many
    // slots again as there can be sets: a table of four-byte slots, a third
    // full where most segments have a twin, is cleared and probed for less
    // than one that keeps the ends in its slots.
    const std::size_t capacity = std::bit_ceil(segment_count + segment_count / 2 + 2);
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, 0);
    const std::uint64_t seed = hash_seed();
    const std::unique_ptr<FirstMet[]> first_met(new FirstMet[segment_count]);
    // 1 for a set met once, 2 from its second segment on.
    const std::unique_ptr<std::uint8_t[]> met(new std::uint8_t[segment_count]);
    // A twin needs two segments.
    out.twin_pair.reserve(segment_count / 2);
    out.twins.reserve(segment_count / 2);
    std::uint32_t count = 0;
    for (const std::vector<Vec3>* loop : loops) {
        const std::size_t n = loop->size();
        if (n == 0) continue;
        const Vec3* const points = loop->data();
        const PointKey first_key = point_key(points[0]);
        const std::uint64_t first_hash = end_hash(first_key, seed);
        PointKey key = first_key;
        std::uint64_t hash = first_hash;
        for (std::size_t i = 0; i < n; ++i) {
            const bool last = i + 1 == n;
            const PointKey next_key = last ? first_key : point_key(points[i + 1]);
            const std::uint64_t next_hash = last ? first_hash : end_hash(next_key, seed);
            const std::uint64_t sum = hash + next_hash;
            for (std::size_t s = static_cast<std::size_t>(sum) & mask;; s = (s + 1) & mask) {
                const std::uint32_t slot = slots[s];
                if (slot == 0) {
                    slots[s] = count + 1;
                    first_met[count] = {points + i, points + (last ? 0 : i + 1)};
                    met[count] = 1;
                    *number_of++ = count++;
                    break;
                }
                const std::uint32_t number = slot - 1;
                if (same_ends(first_met[number], key, next_key)) {
                    *number_of++ = number;
                    if (met[number] == 1) {
                        met[number] = 2;
                        out.twin_pair.push_back(number);
                        out.twins.emplace_back(points[i], points[last ? 0 : i + 1]);
                    }
                    break;
                }
            }
            key = next_key;
            hash = next_hash;
        }
    }
    out.count = count;
    return out;
}

}  // namespace morvalden
