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

// Per-process random seed for hash tables (filled once).
std::uint64_t hash_seed() noexcept;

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

inline std::uint64_t hash_words(const std::uint64_t* words, std::size_t count) noexcept
{
    std::uint64_t h = hash_seed();
    for (std::size_t i = 0; i < count; ++i) h = mix64(h ^ (words[i] + 0x9e3779b97f4a7c15ULL + (h << 6)));
    return h;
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
