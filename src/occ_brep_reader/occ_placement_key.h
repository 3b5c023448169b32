#pragma once
// A shape together with the placement it is reached under. The same shape
// placed twice is two things to show (two instances of a part), so walks over
// the shape graph remember (shape, placement) pairs, compared by the bit
// patterns of the placement's twelve numbers, rather than shapes alone.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/point_hash.h"
#include "core/transform.h"

namespace morvalden {

struct OccPlacementKey {
    std::uint64_t shape = 0;
    std::uint64_t extra = 0;  // a further word the walk keys on (a parent node), 0 when unused
    std::uint64_t words[12] = {};

    friend bool operator==(const OccPlacementKey&, const OccPlacementKey&) = default;
};

inline OccPlacementKey occ_placement_key(std::uint64_t shape, const Transform& t, std::uint64_t extra = 0) noexcept
{
    OccPlacementKey k;
    k.shape = shape;
    k.extra = extra;
    const Vec3 columns[4] = {t.x, t.y, t.z, t.translation};
    for (int c = 0; c < 4; ++c) {
        k.words[3 * c] = std::bit_cast<std::uint64_t>(columns[c].x);
        k.words[3 * c + 1] = std::bit_cast<std::uint64_t>(columns[c].y);
        k.words[3 * c + 2] = std::bit_cast<std::uint64_t>(columns[c].z);
    }
    return k;
}

struct OccPlacementKeyHash {
    std::size_t operator()(const OccPlacementKey& k) const noexcept
    {
        std::uint64_t words[14];
        words[0] = k.shape;
        words[1] = k.extra;
        for (int i = 0; i < 12; ++i) words[2 + i] = k.words[i];
        return static_cast<std::size_t>(hash_words(words, 14));
    }
};

// Exactly the identity (every entry compared with 1.0 and 0.0).
inline bool is_exact_identity(const Transform& t) noexcept
{
    const Transform i;
    return t.x == i.x && t.y == i.y && t.z == i.z && t.translation == i.translation;
}

// Within 1e-12 of the identity in its translation and in each column.
inline bool is_near_identity(const Transform& t) noexcept
{
    return length(t.translation) < 1e-12 && length(t.x - Vec3{1.0, 0.0, 0.0}) < 1e-12 &&
           length(t.y - Vec3{0.0, 1.0, 0.0}) < 1e-12 && length(t.z - Vec3{0.0, 0.0, 1.0}) < 1e-12;
}

}  // namespace morvalden
