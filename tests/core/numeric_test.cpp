#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/bounds.h"
#include "core/error.h"
#include "core/number_text.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, TableOfValues)
{
    struct Case {
        double in;
        std::int64_t out;
    };
    const Case cases[] = {
        {0.0, 0}, {-0.0, 0}, {2.9, 2}, {-2.9, -2}, {kNaN, 0}, {kInf, INT64_MAX}, {-kInf, INT64_MIN},
        {9.3e18, INT64_MAX}, {-9.3e18, INT64_MIN}, {9223372036854774784.0, 9223372036854774784LL},
    };
    for (const Case& c : cases) EXPECT_EQ(saturating_cast<std::int64_t>(c.in), c.out) << c.in;
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(5e9), UINT32_MAX);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.9e19), UINT64_MAX);
    EXPECT_EQ(saturating_round<std::int64_t>(2.5), 3);
    EXPECT_EQ(saturating_round<std::int64_t>(-2.5), -3);
    EXPECT_EQ(saturating_floor<std::int64_t>(-0.5), -1);
    EXPECT_EQ(saturating_add(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(saturating_add(INT64_MIN, -1), INT64_MIN);
}

// The 64-bit floor skips the library floor: it must give the plain path's
// integer for every double, whatever its exponent, and near the whole numbers
// and the ends of the range.
TEST(SaturatingCast, FloorMatchesLibraryFloorBitForBit)
{
    const auto plain = [](double v) { return saturating_cast<std::int64_t>(std::floor(v)); };
    std::vector<double> values{0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p63, -0x1p63,
                               std::nextafter(0x1p63, 0.0), std::nextafter(-0x1p63, 0.0),
                               std::nextafter(-0x1p63, -kInf), kInf, -kInf, kNaN,
                               std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 random(51);
    for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<double>(random()));
    std::uniform_real_distribution<double> near(-1e6, 1e6);
    for (int i = 0; i < 200000; ++i) {
        const double whole = std::round(near(random));
        const double steps[] = {whole, std::nextafter(whole, -kInf), std::nextafter(whole, kInf), whole * 1e-7};
        values.insert(values.end(), std::begin(steps), std::end(steps));
    }
    for (const double v : values) ASSERT_EQ(saturating_floor<std::int64_t>(v), plain(v)) << v;
}

// The clamp in double must give the saturating cast clamped to the same
// range for every double (NaN: the low end), over ends, NaN, infinities,
// values just beside the bounds and random bit patterns, for unsigned and
// signed ranges.
TEST(SaturatingCast, ClampedCastEqualsClampingTheSaturatingCast)
{
    std::vector<double> values{0.0, -0.0, 0.5, -0.5, kNaN, -kNaN, kInf, -kInf, 4294967295.0, 4294967296.0, -2147483648.5,
                               std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
    struct Range {
        std::int32_t lo, hi;
    };
    const Range ranges[] = {{0, 0}, {0, 1}, {0, 4095}, {-7, 300}, {INT32_MIN, INT32_MAX}, {-1, -1}};
    for (const Range r : ranges)
        for (const double end : {static_cast<double>(r.lo), static_cast<double>(r.hi)})
            for (const double d : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
                const double at = end + d;
                values.insert(values.end(), {std::nextafter(at, -kInf), at, std::nextafter(at, kInf)});
            }
    std::mt19937_64 random(52);
    for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<double>(random()));
    std::uniform_real_distribution<double> near(-5000.0, 5000.0);
    for (int i = 0; i < 100000; ++i) values.push_back(near(random));
    for (const double v : values) {
        for (const Range r : ranges) {
            const std::int32_t plain = v != v ? r.lo : std::clamp(saturating_cast<std::int32_t>(v), r.lo, r.hi);
            ASSERT_EQ(clamped_cast<std::int32_t>(v, r.lo, r.hi), plain) << v << " in " << r.lo << ".." << r.hi;
        }
        for (const std::uint32_t hi : {0u, 1u, 4095u, UINT32_MAX}) {
            ASSERT_EQ(clamped_cast<std::uint32_t>(v, 0u, hi), std::min(saturating_cast<std::uint32_t>(v), hi)) << v;
        }
    }
}

TEST(TotalOrder, SortsNegativeZeroBeforeZeroAndEveryNaNLast)
{
    const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values{kNaN, 1.0, -0.0, 0.0, -kInf, negative_nan, kInf, -1.0};
    std::sort(values.begin(), values.end(), total_order_less);
    EXPECT_EQ(values[0], -kInf);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_TRUE(std::signbit(values[2]));
    EXPECT_FALSE(std::signbit(values[3]));
    EXPECT_EQ(values[4], 1.0);
    EXPECT_EQ(values[5], kInf);
    EXPECT_TRUE(std::isnan(values[6]));
    EXPECT_TRUE(std::isnan(values[7]));
}

TEST(NanAwareMinMax, ThreeFlavours)
{
    EXPECT_EQ(min_ignore_nan(kNaN, 2.0), 2.0);
    EXPECT_EQ(max_ignore_nan(2.0, kNaN), 2.0);
    EXPECT_TRUE(std::isnan(min_first_on_nan(kNaN, 2.0)));
    EXPECT_EQ(min_first_on_nan(2.0, kNaN), 2.0);
    EXPECT_EQ(max_first_on_nan(3.0, kNaN), 3.0);
    EXPECT_TRUE(std::isnan(min_propagate_nan(1.0, kNaN)));
    EXPECT_TRUE(std::isnan(max_propagate_nan(kNaN, 1.0)));
    EXPECT_EQ(min_propagate_nan(1.0, 2.0), 1.0);
    EXPECT_EQ(max_propagate_nan(1.0, 2.0), 2.0);
    // Between -0 and +0 the second operand wins, as with the C library on x86-64.
    EXPECT_TRUE(std::signbit(min_ignore_nan(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(min_ignore_nan(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(max_ignore_nan(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(max_ignore_nan(-0.0, 0.0)));
}

// The fast box equals adding the points one by one, bit for bit: NaN ignored,
// and a zero bound signed like the last zero on its axis.
TEST(Box, BoxOfPointsEqualsAddingThemInOrder)
{
    const auto bits = [](const Vec3& v) { return std::vector<PointKey>{point_key(v)}; };
    std::uint64_t state = 99;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5, kNaN, kInf, -kInf, 1e-300, -3.0};
    // Short lists, and lists about and past where the lanes of the wide build
    // take over, with every remainder of four points after its last full read,
    // so that a lane merged under another axis or a point left out or read
    // twice moves a bound.
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = round < 2000 ? next() % 7 : next() % 48;
        std::vector<Vec3> points(size);
        const auto value = [&] {
            if (next() % 3 != 0) return values[next() % 10];
            return std::ldexp(double(next() % 1000) - 500.0, int(next() % 40) - 20);
        };
        for (Vec3& p : points) p = {value(), value(), value()};
        Box3 added;
        for (const Vec3& p : points) added.add(p);
        for (const KernelBuild build : {KernelBuild::Fastest, KernelBuild::Baseline}) {
            const Box3 fast = box_of(points, build);
            ASSERT_EQ(bits(fast.min), bits(added.min)) << round;
            ASSERT_EQ(bits(fast.max), bits(added.max)) << round;
        }
    }
}

TEST(NumberText, ShortestRoundTrip)
{
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(1e-30), "1e-30");
    EXPECT_EQ(number_text(-2.0), "-2");
    EXPECT_EQ(number_text(std::int64_t{-42}), "-42");
    EXPECT_EQ(number_text(std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
    EXPECT_EQ(number_text(kNaN), "nan");
}

TEST(NumberText, DecimalAndScientificForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* decimal;
        const char* scientific;
    };
    const Case cases[] = {
        {1.0, "1", "1e0"},
        {0.5, "0.5", "5e-1"},
        {-0.25, "-0.25", "-2.5e-1"},
        {1234.5, "1234.5", "1.2345e3"},
        {0.0000001, "0.0000001", "1e-7"},
        {1e21, "1000000000000000000000", "1e21"},
        {1e23, "100000000000000000000000", "1e23"},  // shortest digits, not the exact integer
        {123456789012345680000.0, "123456789012345680000", "1.2345678901234568e20"},
        {1.5e300, nullptr, "1.5e300"},
        {0.0, "0", "0e0"},
        {-0.0, "-0", "-0e0"},
        {kNaN, "NaN", "NaN"},
        {-kNaN, "NaN", "NaN"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        std::string decimal, scientific;
        append_shortest_decimal(decimal, c.value);
        append_shortest_scientific(scientific, c.value);
        if (c.decimal) {
            EXPECT_EQ(decimal, c.decimal) << c.scientific;
        }
        EXPECT_EQ(scientific, c.scientific);
    }
    // Floats take their own shortest digits, not those of the widened double.
    std::string f;
    append_shortest_decimal(f, 0.62f);
    f += ' ';
    append_shortest_scientific(f, 0.1f);
    EXPECT_EQ(f, "0.62 1e-1");
    std::string largest_float;
    append_shortest_decimal(largest_float, std::numeric_limits<float>::max());
    EXPECT_EQ(largest_float, "340282350000000000000000000000000000000");
    // The longest positional form: the smallest subnormal, 323 zeros after the point.
    std::string tiny;
    append_shortest_decimal(tiny, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(tiny.size(), 2u + 323u + 1u);
    EXPECT_EQ(tiny.substr(0, 5), "0.000");
    EXPECT_EQ(tiny.back(), '5');
}

TEST(NumberText, FixedDecimals)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5, 0, "2"},  // the exact value, halves to even
        {3.5, 0, "4"},
        {-0.4, 0, "-0"},
        {1.005, 2, "1.00"},  // 1.005 is a little below itself in binary
        {0.125, 2, "0.12"},
        {1e20, 0, "100000000000000000000"},
        {12.0, 20, "12.00000000000000000"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        append_fixed(out, c.value, c.decimals);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value;
    }
}

TEST(PointKey, ComparesBitPatterns)
{
    EXPECT_NE(point_key({0.0, 0.0, 0.0}), point_key({-0.0, 0.0, 0.0}));
    EXPECT_EQ(point_key({1.0, kNaN, 3.0}), point_key({1.0, kNaN, 3.0}));
    EXPECT_LT(point_key({1.0, 0.0, 0.0}), point_key({2.0, 0.0, 0.0}));
    EXPECT_EQ(PointKeyHash{}(point_key({1, 2, 3})), PointKeyHash{}(point_key({1, 2, 3})));
}

// The tables index by the low bits of the hash with linear probing: keys that
// differ in a few bits anywhere (counters, edge keys, lattice cells, nearby
// doubles) must spread over the low bits as random numbers would, about
// 1 - 1/e of the slots filled when there are as many keys as slots.
TEST(HashWords, StructuredKeysSpreadOverTheLowBits)
{
    constexpr std::size_t kSlots = 4096;
    const auto filled = [](auto&& hash_of) {
        std::vector<bool> used(kSlots, false);
        for (std::uint64_t i = 0; i < kSlots; ++i) used[hash_of(i) & (kSlots - 1)] = true;
        return static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    };
    const std::size_t counts[] = {
        filled([](std::uint64_t i) { return hash_words(&i, 1); }),
        filled([](std::uint64_t i) {
            const std::uint64_t w = i << 52;
            return hash_words(&w, 1);
        }),
        filled([](std::uint64_t i) { return WordHash{}((i << 32) | (i + 1)); }),
        filled([](std::uint64_t i) {
            return CellKeyHash{}({static_cast<std::int64_t>(i % 16), static_cast<std::int64_t>(i / 16 % 16),
                                  -static_cast<std::int64_t>(i / 256)});
        }),
        filled([](std::uint64_t i) { return PointKeyHash{}(point_key({1.0 + 1e-12 * static_cast<double>(i), 2.0, 3.0})); }),
        filled([](std::uint64_t i) {
            const std::uint64_t words[6] = {0, 0, 0, 0, 0, i << 40};
            return hash_words(words, 6);
        }),
    };
    for (std::size_t c : counts) {
        EXPECT_GT(c, 2450u);
        EXPECT_LT(c, 2730u);
    }
}

TEST(CheckIndex, ThrowsInternalErrorWithListName)
{
    EXPECT_NO_THROW(check_index(2, 3, "positions"));
    try {
        check_index(3, 3, "positions");
        FAIL() << "no throw";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "index out of range: positions [3] of 3");
    }
}

}  // namespace
}  // namespace morvalden
