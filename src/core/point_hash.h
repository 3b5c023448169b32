#pragma once
// Points compared and hashed by the bit patterns of their coordinates (so -0 and
// +0 differ, and equal NaNs match), ordered lexicographically as unsigned 64-bit
// integers. The hash mixes a per-process random seed.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/vec.h"

namespace morvalden {

struct PointKey {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;

    friend constexpr bool operator==(const PointKey&, const PointKey&) = default;
    friend constexpr auto operator<=>(const PointKey&, const PointKey&) = default;
};

constexpr PointKey point_key(Vec3 p) noexcept
{
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}

// Per-process random seed for hash tables, drawn once (out of line, so
// that callers read the cached copy below without a call).
std::uint64_t draw_hash_seed() noexcept;

inline std::uint64_t hash_seed() noexcept
{
    static const std::uint64_t seed = draw_hash_seed();
    return seed;
}

// A strong 64-bit mixer (splitmix64 finaliser).
constexpr std::uint64_t mix64(std::uint64_t v) noexcept
{
    v ^= v >> 30;
    v *= 0xbf58476d1ce4e5b9ULL;
    v ^= v >> 27;
    v *= 0x94d049bb133111ebULL;
    v ^= v >> 31;
    return v;
}

__extension__ typedef unsigned __int128 HashProduct;

// The full 128-bit product of a and b, its two halves folded together: every
// bit of both factors reaches the middle bits, and through the fold the low
// ones too.
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) noexcept
{
    const HashProduct p = static_cast<HashProduct>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// Two words per wide multiply, each pair folded into the running value, and
// a last multiply that spreads it over the low bits the tables index by. The
// seed enters every product, so colliding keys cannot be chosen ahead of a
// run. Tables keep no order that depends on the hash: only speed does.
inline std::uint64_t hash_words(const std::uint64_t* words, std::size_t count) noexcept
{
    constexpr std::uint64_t k0 = 0xa0761d6478bd642fULL;
    constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbULL;
    constexpr std::uint64_t k2 = 0x8ebc6af09c88c6e3ULL;
    const std::uint64_t seed = hash_seed();
    std::uint64_t h = seed ^ k0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) h = folded_product(words[i] ^ h ^ k1, words[i + 1] ^ seed ^ k2);
    if (i < count) h = folded_product(words[i] ^ h ^ k1, seed ^ k2);
    return folded_product(h ^ k2, (count + 1) * k0 ^ k1);
}

struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const noexcept
    {
        const std::uint64_t words[3] = {k.x, k.y, k.z};
        return static_cast<std::size_t>(hash_words(words, 3));
    }
};

// Hash for keys made of signed 64-bit integer triples (grid cells).
struct CellKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend constexpr bool operator==(const CellKey&, const CellKey&) = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept
    {
        const std::uint64_t words[3] = {static_cast<std::uint64_t>(k.x), static_cast<std::uint64_t>(k.y),
                                        static_cast<std::uint64_t>(k.z)};
        return static_cast<std::size_t>(hash_words(words, 3));
    }
};

}  // namespace morvalden
