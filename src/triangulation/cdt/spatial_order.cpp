// Biased randomized insertion order and Hilbert curve sorting:
//   N. Amenta, S. Choi, G. Rote, "Incremental Constructions con BRIO", 2003.
//   D. Hilbert, "Ueber die stetige Abbildung einer Linie auf ein Flaechenstueck", 1891.

#include "triangulation/cdt/spatial_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr int kLastRound = 24;
constexpr int kRoundBits = 5;  // rounds 0 to kLastRound

constexpr std::uint32_t mix(std::uint32_t i) noexcept
{
    std::uint64_t z = i + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// Round of point i: half the points in the last round, a quarter in the one
// before, and so on.
constexpr std::uint8_t round_of(std::uint32_t i) noexcept
{
    const int level = std::min(std::countr_zero(mix(i)), kLastRound);
    return static_cast<std::uint8_t>(kLastRound - level);
}

// The rounds of the first points, which every call numbers from 0: most
// calls have fewer points, and a look-up costs a fraction of the hash.
constexpr std::size_t kTabledRounds = std::size_t{1} << 13;

constexpr std::array<std::uint8_t, kTabledRounds> round_table()
{
    std::array<std::uint8_t, kTabledRounds> table{};
    for (std::size_t i = 0; i < kTabledRounds; ++i) table[i] = round_of(static_cast<std::uint32_t>(i));
    return table;
}

constexpr std::array<std::uint8_t, kTabledRounds> kRounds = round_table();

std::uint32_t grid_cell(double value, double lo, double scale, std::uint32_t side) noexcept
{
    return std::min(saturating_cast<std::uint32_t>((value - lo) * scale), side - 1);
}

// Below this many keys a comparison sort beats the radix passes, whose
// fixed cost is a sweep of up to 257 counts per byte.
constexpr std::size_t kFewKeys = 128;

// Stable least-significant-digit radix sort of 64-bit keys on their upper 32
// bits, of which only the lowest `bits` may be set, one byte at a time,
// skipping bytes that every key shares. For keys whose lower bits ascend in
// input order (and so are distinct), that is the order of the whole keys,
// which a comparison sort gives for few keys.
void radix_sort_high(std::vector<std::uint64_t>& key, int bits)
{
    const std::size_t n = key.size();
    if (n <= kFewKeys) {
        std::sort(key.begin(), key.end());
        return;
    }
    const auto spare = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    std::uint64_t* from = key.data();
    std::uint64_t* to = spare.get();
    std::array<std::size_t, 257> count;
    for (int shift = 32; shift < 32 + bits; shift += 8) {
        // The byte's values below 2^(bits left), which in the top byte may be
        // far fewer than 256.
        const std::size_t values = std::size_t{1} << std::min(8, 32 + bits - shift);
        std::fill(count.begin(), count.begin() + values + 1, std::size_t{0});
        for (std::size_t i = 0; i < n; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
        // A byte every key shares is the first key's.
        if (count[((from[0] >> shift) & 0xFF) + 1] == n) continue;
        for (std::size_t d = 1; d <= values; ++d) count[d] += count[d - 1];
        for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != key.data()) std::copy(from, from + n, key.data());
}

struct HilbertStep {
    std::uint8_t digit;  // position of the quadrant along the curve, 0 to 3
    std::uint8_t state;  // orientation for the next level: bit 0 swap, bit 1 mirror
};

// The curve's rule per level: in a quadrant entered with y's bit clear the rest
// is transposed, and in the last of those also mirrored. Transposing and
// mirroring commute, so four orientations cover every level.
constexpr std::array<HilbertStep, 16> hilbert_table()
{
    std::array<HilbertStep, 16> table{};
    for (unsigned state = 0; state < 4; ++state)
        for (unsigned bx = 0; bx < 2; ++bx)
            for (unsigned by = 0; by < 2; ++by) {
                unsigned swap = state & 1, mirror = state >> 1;
                unsigned x = bx ^ mirror, y = by ^ mirror;
                if (swap) std::swap(x, y);
                const unsigned digit = (3 * x) ^ y;
                if (y == 0) {
                    if (x == 1) mirror ^= 1;
                    swap ^= 1;
                }
                table[state * 4 + bx * 2 + by] = {static_cast<std::uint8_t>(digit),
                                                  static_cast<std::uint8_t>(swap | mirror << 1)};
            }
    return table;
}

constexpr std::array<HilbertStep, 16> kHilbert = hilbert_table();

// Twice the levels of a table at once: per orientation and `Bits` bits of x
// and of y (x's high bit first), the digits of both halves (the upper half's
// first) and the orientation after them, from the table of half as many bits.
template <unsigned Bits, std::size_t HalfSize>
constexpr std::array<HilbertStep, 4u << (2 * Bits)> doubled_hilbert_table(const std::array<HilbertStep, HalfSize>& half)
{
    constexpr unsigned side = 1u << Bits;
    constexpr unsigned half_bits = Bits / 2;
    constexpr unsigned half_side = 1u << half_bits;
    constexpr unsigned half_mask = half_side - 1;
    static_assert(HalfSize == 4u * half_side * half_side);
    std::array<HilbertStep, 4u << (2 * Bits)> table{};
    for (unsigned state = 0; state < 4; ++state)
        for (unsigned x = 0; x < side; ++x)
            for (unsigned y = 0; y < side; ++y) {
                const HilbertStep high = half[state * half_side * half_side + (x >> half_bits) * half_side + (y >> half_bits)];
                const HilbertStep low = half[high.state * half_side * half_side + (x & half_mask) * half_side + (y & half_mask)];
                table[state * side * side + x * side + y] = {static_cast<std::uint8_t>(high.digit << (2 * half_bits) | low.digit),
                                                             low.state};
            }
    return table;
}

// Two levels at once, then four.
constexpr std::array<HilbertStep, 64> kHilbertPairs = doubled_hilbert_table<2>(kHilbert);
constexpr std::array<HilbertStep, 1024> kHilbertQuads = doubled_hilbert_table<4>(kHilbertPairs);


// The index over a number of levels (1 to 16) four levels at a time. Two
// levels of zeros above a cell add zero digits and leave the orientation as
// it was, and one transposes the rest: so the index is the one over the
// levels rounded up to a multiple of four (Steps of four levels), with x and
// y exchanged by the caller when an odd number of levels was added. Cells
// must lie in the grid.
template <int Steps>
std::uint32_t hilbert_quads_index(std::uint32_t x, std::uint32_t y) noexcept
{
    std::uint32_t d = 0;
    unsigned state = 0;
    for (int shift = 4 * (Steps - 1); shift >= 0; shift -= 4) {
        const HilbertStep step = kHilbertQuads[state * 256 + ((x >> shift) & 15) * 16 + ((y >> shift) & 15)];
        d = (d << 8) | step.digit;
        state = step.state;
    }
    return d;
}

int hilbert_steps(int levels) noexcept { return (levels + 3) / 4; }
bool hilbert_transposed(int levels) noexcept { return levels % 2 == 1; }

// The keys of brio_hilbert_keys, with the steps of the index and the
// exchange of x and y fixed for the whole loop.
template <int Steps, bool Transposed>
void fill_brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 scale, int levels, std::uint64_t* key) noexcept
{
    const std::uint32_t side = std::uint32_t{1} << levels;
    const auto n = static_cast<std::uint32_t>(points.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec2 p = points[i];
        const std::uint32_t x = grid_cell(p.x, lo.x, scale.x, side), y = grid_cell(p.y, lo.y, scale.y, side);
        const std::uint64_t h = Transposed ? hilbert_quads_index<Steps>(y, x) : hilbert_quads_index<Steps>(x, y);
        const std::uint64_t round = i < kTabledRounds ? kRounds[i] : round_of(i);
        key[i] = (((round << (2 * levels)) | h) << 32) | i;
    }
}

template <int Steps>
void fill_brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 scale, int levels, std::uint64_t* key) noexcept
{
    if (hilbert_transposed(levels)) {
        fill_brio_hilbert_keys<Steps, true>(points, lo, scale, levels, key);
    } else {
        fill_brio_hilbert_keys<Steps, false>(points, lo, scale, levels, key);
    }
}

}  // namespace

int brio_round(std::uint32_t i) noexcept { return round_of(i); }

std::uint32_t hilbert_index(std::uint32_t x, std::uint32_t y, int levels) noexcept
{
    if (levels <= 0) return 0;
    const std::uint32_t mask = (std::uint32_t{1} << levels) - 1;
    x &= mask;
    y &= mask;
    if (hilbert_transposed(levels)) std::swap(x, y);
    switch (hilbert_steps(levels)) {
    case 1: return hilbert_quads_index<1>(x, y);
    case 2: return hilbert_quads_index<2>(x, y);
    case 3: return hilbert_quads_index<3>(x, y);
    default: return hilbert_quads_index<4>(x, y);
    }
}

std::vector<std::uint32_t> brio_hilbert_order(std::span<const Vec2> points)
{
    const std::vector<std::uint64_t> key = brio_hilbert_keys(points);
    std::vector<std::uint32_t> order;
    order.reserve(key.size());
    for (const std::uint64_t k : key) order.push_back(static_cast<std::uint32_t>(k));
    return order;
}

std::vector<std::uint64_t> brio_hilbert_keys(std::span<const Vec2> points)
{
    Vec2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Vec2 hi{-lo.x, -lo.y};
    for (const Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return brio_hilbert_keys(points, lo, hi);
}

std::vector<std::uint64_t> brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 hi)
{
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) fail("spatial order: too many points");
    const auto n = static_cast<std::uint32_t>(points.size());
    // About four cells per point along the curve, at most 2^12 x 2^12 cells, so
    // that round, curve position and index fit one 64-bit key. The round sits
    // right above the curve position, so fewer cells leave fewer bytes to sort.
    int levels = 1;
    while (levels < 12 && (std::uint64_t{1} << (2 * levels)) < 4 * std::uint64_t{n}) ++levels;
    const std::uint32_t side = std::uint32_t{1} << levels;
    // Spans stay finite for coordinates up to 2^201; a zero span maps to cell 0.
    const double scale_x = hi.x > lo.x ? (side - 1) / (hi.x - lo.x) : 0.0;
    const double scale_y = hi.y > lo.y ? (side - 1) / (hi.y - lo.y) : 0.0;
    std::vector<std::uint64_t> key(n);
    const Vec2 scale{scale_x, scale_y};
    switch (hilbert_steps(levels)) {  // levels <= 12
    case 1: fill_brio_hilbert_keys<1>(points, lo, scale, levels, key.data()); break;
    case 2: fill_brio_hilbert_keys<2>(points, lo, scale, levels, key.data()); break;
    default: fill_brio_hilbert_keys<3>(points, lo, scale, levels, key.data()); break;
    }
    radix_sort_high(key, 2 * levels + kRoundBits);
    return key;
}

}  // namespace morvalden
