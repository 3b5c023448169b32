#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/mesh/triangle_index_scan.h"

namespace morvalden {
namespace {

using Indices = std::vector<std::uint32_t>;

// The scan one triangle at a time: the reference of the four-lane one.
TriangleIndexScan plain_scan(const Indices& indices, std::size_t vertices)
{
    const std::size_t whole = indices.size() - indices.size() % 3;
    TriangleIndexScan out;
    out.first_repeating = whole;
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= vertices || b >= vertices || c >= vertices) out.in_range = false;
        if ((a == b || b == c || a == c) && out.first_repeating == whole) out.first_repeating = t;
    }
    return out;
}

void expect_as_plain(const Indices& indices, std::size_t vertices)
{
    const TriangleIndexScan want = plain_scan(indices, vertices);
    const TriangleIndexScan got = scan_triangle_indices(indices, vertices);
    ASSERT_EQ(got.in_range, want.in_range) << indices.size() << " corners, " << vertices << " vertices";
    ASSERT_EQ(got.first_repeating, want.first_repeating) << indices.size() << " corners, " << vertices << " vertices";
    ASSERT_EQ(triangle_indices_below(indices, vertices), want.in_range);
}

// Every length up to a few blocks past the tail, with a trailing partial
// triangle whose corners must not count; corners drawn from few vertices
// repeat often, and a few lie beyond the count, some with the sign bit set.
TEST(TriangleIndexScan, RandomListsScanAsOneTriangleAtATime)
{
    std::mt19937 rng(61);
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    for (int round = 0; round < 4000; ++round) {
        const std::size_t length = rng() % 64;
        const std::uint32_t vertices = 1 + rng() % (round % 3 == 0 ? 6 : 400);
        Indices indices(length);
        for (std::uint32_t& v : indices) {
            const std::uint32_t pick = rng() % 200;
            v = pick == 0 ? vertices : pick == 1 ? top : pick == 2 ? 0x80000000u : rng() % vertices;
        }
        expect_as_plain(indices, vertices);
        expect_as_plain(indices, 0);
    }
}

// One repeat or one bad corner at every place of a list spanning blocks and
// a tail, against counts at the edges of the signed compare.
TEST(TriangleIndexScan, EachPlaceOfARepeatOrABadCornerIsFound)
{
    const std::size_t length = 3 * 13 + 2;
    Indices distinct(length);
    for (std::size_t i = 0; i < length; ++i) distinct[i] = static_cast<std::uint32_t>(i);
    for (const std::size_t vertices : {std::size_t{length}, std::size_t{0x80000000u}, std::size_t{0x80000001u},
                                       std::size_t{std::numeric_limits<std::uint32_t>::max()},
                                       std::size_t{1} << 32}) {
        expect_as_plain(distinct, vertices);
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::size_t other : {at + 1, at + 2}) {
                if (other >= length) continue;
                Indices repeated = distinct;
                repeated[other] = repeated[at];
                expect_as_plain(repeated, vertices);
            }
            for (const std::uint32_t bad : {std::uint32_t{0x7fffffffu}, std::uint32_t{0x80000000u},
                                            std::numeric_limits<std::uint32_t>::max()}) {
                Indices beyond = distinct;
                beyond[at] = bad;
                expect_as_plain(beyond, vertices);
            }
        }
    }
}

}  // namespace
}  // namespace morvalden
