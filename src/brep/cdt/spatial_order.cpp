// Biased randomized insertion order and Hilbert curve sorting:
//   N. Amenta, S. Choi, G. Rote, "Incremental Constructions con BRIO", 2003.
//   D. Hilbert, "Ueber die stetige Abbildung einer Linie auf ein Flaechenstueck", 1891.

#include "brep/cdt/spatial_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kGridSide = 1u << 16;
constexpr int kLastRound = 24;

std::uint32_t mix(std::uint32_t i) noexcept
{
    std::uint64_t z = i + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// Round of point i: half the points in the last round, a quarter in the one
// before, and so on.
std::uint64_t round_of(std::uint32_t i) noexcept
{
    const int level = std::min(std::countr_zero(mix(i)), kLastRound);
    return static_cast<std::uint64_t>(kLastRound - level);
}

std::uint32_t grid_cell(double value, double lo, double scale) noexcept
{
    return std::min(saturating_cast<std::uint32_t>((value - lo) * scale), kGridSide - 1);
}

// Stable least-significant-digit radix sort of `index` by `key`, one byte at a
// time, skipping bytes that every key shares.
void radix_sort(std::vector<std::uint64_t>& key, std::vector<std::uint32_t>& index)
{
    std::vector<std::uint64_t> key_tmp(key.size());
    std::vector<std::uint32_t> index_tmp(index.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 257> count{};
        for (const std::uint64_t k : key) ++count[((k >> shift) & 0xFF) + 1];
        if (std::any_of(count.begin() + 1, count.end(), [&](std::size_t c) { return c == key.size(); })) continue;
        for (std::size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
        for (std::size_t i = 0; i < key.size(); ++i) {
            const std::size_t at = count[(key[i] >> shift) & 0xFF]++;
            key_tmp[at] = key[i];
            index_tmp[at] = index[i];
        }
        key.swap(key_tmp);
        index.swap(index_tmp);
    }
}

}  // namespace

std::uint32_t hilbert_index(std::uint32_t x, std::uint32_t y) noexcept
{
    std::uint32_t d = 0;
    for (std::uint32_t s = kGridSide / 2; s > 0; s /= 2) {
        const std::uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = kGridSide - 1 - x;
                y = kGridSide - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

std::vector<std::uint32_t> brio_hilbert_order(std::span<const Vec2> points)
{
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) fail("spatial order: too many points");
    const auto n = static_cast<std::uint32_t>(points.size());
    Vec2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Vec2 hi{-lo.x, -lo.y};
    for (const Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Spans stay finite for coordinates up to 2^201; a zero span maps to cell 0.
    const double scale_x = hi.x > lo.x ? (kGridSide - 1) / (hi.x - lo.x) : 0.0;
    const double scale_y = hi.y > lo.y ? (kGridSide - 1) / (hi.y - lo.y) : 0.0;
    std::vector<std::uint64_t> key(n);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec2 p = points[i];
        const std::uint32_t h = hilbert_index(grid_cell(p.x, lo.x, scale_x), grid_cell(p.y, lo.y, scale_y));
        key[i] = (round_of(i) << 32) | h;
        order[i] = i;
    }
    radix_sort(key, order);
    return order;
}

}  // namespace morvalden
