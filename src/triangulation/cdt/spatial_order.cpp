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
    return clamped_cast<std::uint32_t>((value - lo) * scale, 0, side - 1);
}

// Below this many keys a comparison sort beats even the fixed cost of the
// radix passes, a sweep of their counts. The keys are distinct (their lower
// bits are the indices), so any sort gives the same order.
constexpr std::size_t kFewKeys = 16;

// The sort takes the keys' upper bits in two digits up to 22 bits (which
// covers every key of up to eight levels of the curve) and in three above,
// so that no digit has many more values than there are points. The top
// digit takes the bits left over, and only values up to the greatest key's:
// the rounds stop at kLastRound, well short of the round bits' range.
constexpr int kMaxDigits = 3;
constexpr int kMaxDigitBits = 11;
constexpr int radix_digits(int steps) noexcept { return steps <= 2 ? 2 : 3; }

struct RadixDigits {
    int digits;                // 2 or 3
    int width;                 // bits of each digit below the top one
    std::size_t top_values;    // values of the top digit, at most 2^kMaxDigitBits
};

RadixDigits radix_layout(int digits, int levels) noexcept
{
    const int width = (2 * levels + kRoundBits) / digits;
    const std::uint32_t greatest = (std::uint32_t{kLastRound + 1} << (2 * levels)) - 1;
    return {digits, width, (std::size_t{greatest} >> ((digits - 1) * width)) + 1};
}

// Per digit, the number of keys with each value.
using DigitCounts = std::array<std::array<std::uint32_t, std::size_t{1} << kMaxDigitBits>, kMaxDigits>;

// Stable least-significant-digit radix sort of 64-bit keys on their upper 32
// bits, from the counts of each digit the keys were made with, skipping
// digits that every key shares. For keys whose lower bits ascend in input
// order (and so are distinct), that is the order of the whole keys.
void radix_sort_high(std::vector<std::uint64_t>& key, DigitCounts& count, RadixDigits layout)
{
    const std::size_t n = key.size();
    const auto spare = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    std::uint64_t* from = key.data();
    std::uint64_t* to = spare.get();
    for (int digit = 0; digit < layout.digits; ++digit) {
        const int shift = 32 + digit * layout.width;
        const bool top = digit == layout.digits - 1;
        // The top digit is all the bits above the others.
        const std::uint64_t mask = top ? ~std::uint64_t{0} : (std::uint64_t{1} << layout.width) - 1;
        const std::size_t values = top ? layout.top_values : std::size_t{1} << layout.width;
        std::uint32_t* const first = count[digit].data();
        // A digit every key shares is the first key's.
        if (first[(from[0] >> shift) & mask] == n) continue;
        // Each value's count becomes its first place.
        std::uint32_t sum = 0;
        for (std::size_t d = 0; d < values; ++d) {
            const std::uint32_t c = first[d];
            first[d] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < n; ++i) to[first[(from[i] >> shift) & mask]++] = from[i];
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

// Up to six levels the whole index is one look-up, from the curve's first
// orientation: its 2^12 cells fit a small table, and the zeros above fewer
// levels work as for the four-level steps (even levels need no exchange).
constexpr int kSixLevels = 6;

constexpr std::array<std::uint16_t, std::size_t{1} << (2 * kSixLevels)> six_level_table()
{
    std::array<std::uint16_t, std::size_t{1} << (2 * kSixLevels)> table{};
    for (unsigned x = 0; x < (1u << kSixLevels); ++x)
        for (unsigned y = 0; y < (1u << kSixLevels); ++y) {
            unsigned d = 0, state = 0;
            for (int shift = kSixLevels - 2; shift >= 0; shift -= 2) {
                const HilbertStep step = kHilbertPairs[state * 16 + ((x >> shift) & 3) * 4 + ((y >> shift) & 3)];
                d = (d << 4) | step.digit;
                state = step.state;
            }
            table[x << kSixLevels | y] = static_cast<std::uint16_t>(d);
        }
    return table;
}

constexpr std::array<std::uint16_t, std::size_t{1} << (2 * kSixLevels)> kHilbertSix = six_level_table();

// The index as the key fill takes it: from the six-level table, or in Steps
// four-level steps, and the digits the sort takes the keys in.
struct SixLevelIndex {
    static constexpr int digits = 2;
    static std::uint32_t at(std::uint32_t x, std::uint32_t y) noexcept { return kHilbertSix[x << kSixLevels | y]; }
};

template <int Steps>
struct QuadsIndex {
    static constexpr int digits = radix_digits(Steps);
    static std::uint32_t at(std::uint32_t x, std::uint32_t y) noexcept { return hilbert_quads_index<Steps>(x, y); }
};

// The keys of brio_hilbert_keys, with the steps of the index and the
// exchange of x and y fixed for the whole loop, counting each key's digits
// for the sort as it goes (the counts must start at zero).
template <class Index, bool Transposed>
void fill_brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 scale, int levels, std::uint64_t* key,
                            DigitCounts& count, int width) noexcept
{
    constexpr int digits = Index::digits;
    const std::uint32_t side = std::uint32_t{1} << levels;
    const std::uint32_t mask = (std::uint32_t{1} << width) - 1;
    const int top_shift = (digits - 1) * width;
    const auto n = static_cast<std::uint32_t>(points.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec2 p = points[i];
        const std::uint32_t x = grid_cell(p.x, lo.x, scale.x, side), y = grid_cell(p.y, lo.y, scale.y, side);
        const std::uint32_t h = Transposed ? Index::at(y, x) : Index::at(x, y);
        const std::uint32_t round = i < kTabledRounds ? kRounds[i] : round_of(i);
        const std::uint32_t high = (round << (2 * levels)) | h;
        key[i] = (std::uint64_t{high} << 32) | i;
        for (int digit = 0; digit < digits - 1; ++digit) ++count[digit][(high >> (digit * width)) & mask];
        ++count[digits - 1][high >> top_shift];
    }
}

template <class Index>
void fill_brio_hilbert_keys(std::span<const Vec2> points, Vec2 lo, Vec2 scale, int levels, std::uint64_t* key,
                            DigitCounts& count, int width) noexcept
{
    if (hilbert_transposed(levels)) {
        fill_brio_hilbert_keys<Index, true>(points, lo, scale, levels, key, count, width);
    } else {
        fill_brio_hilbert_keys<Index, false>(points, lo, scale, levels, key, count, width);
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
    if (levels <= kSixLevels) return SixLevelIndex::at(x, y);
    switch (hilbert_steps(levels)) {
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
    const int steps = hilbert_steps(levels);  // levels <= 12
    const RadixDigits layout = radix_layout(levels <= kSixLevels ? SixLevelIndex::digits : radix_digits(steps), levels);
    const int width = layout.width;
    DigitCounts count;
    for (int digit = 0; digit < layout.digits; ++digit)
        std::fill_n(count[digit].begin(), digit + 1 < layout.digits ? std::size_t{1} << width : layout.top_values,
                    std::uint32_t{0});
    if (levels <= kSixLevels) {
        fill_brio_hilbert_keys<SixLevelIndex>(points, lo, scale, levels, key.data(), count, width);
    } else if (steps == 2) {
        fill_brio_hilbert_keys<QuadsIndex<2>>(points, lo, scale, levels, key.data(), count, width);
    } else {
        fill_brio_hilbert_keys<QuadsIndex<3>>(points, lo, scale, levels, key.data(), count, width);
    }
    if (n <= kFewKeys) {
        std::sort(key.begin(), key.end());
    } else {
        radix_sort_high(key, count, layout);
    }
    return key;
}

}  // namespace morvalden
