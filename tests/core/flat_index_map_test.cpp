/*
 * Fills a hash map of 64-bit keys with unsigned values, reads them back, checks that a second
 * insert keeps the first value, then tests the refusals of a map with the narrower default value
 * type.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/error.h"
#include "core/flat_index_map.h"

namespace morvalden {
namespace {

TEST(FlatIndexMap, KeepsFirstValueAcrossGrowth)
{
    FlatIndexMap<std::uint64_t, WordHash, std::uint64_t> map;
    const std::uint64_t n = 5000;
    // Keys spread over the whole range, including 0 and the largest value.
    auto key = [](std::uint64_t i) { return i * 0x9e3779b97f4a7c15ULL; };
    // The multiplier is odd, so the products are distinct modulo 2^64 and insert hands back the
    // new value each time.
    for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(map.insert(key(i), i), i);
    EXPECT_EQ(map.insert(UINT64_MAX, n), n);
    EXPECT_EQ(map.size(), n + 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_EQ(map.find(key(i)), i);
        EXPECT_EQ(map.insert(key(i), 7), i);
    }
    EXPECT_EQ(map.find(UINT64_MAX), n);
    EXPECT_EQ(map.find(12345), map.kAbsent);
    EXPECT_THROW(map.insert(1, UINT64_MAX), InternalError);

    FlatIndexMap<std::uint64_t, WordHash> narrow(100);
    EXPECT_EQ(narrow.insert(3, 9u), 9u);
    EXPECT_EQ(narrow.find(3), 9u);
    EXPECT_THROW(narrow.insert(4, UINT32_MAX), InternalError);
    // The refused insert of key 4 must leave nothing behind: with it the sum would be 7.
    std::uint64_t keys = 0;
    narrow.for_each_key([&](std::uint64_t k) { keys += k; });
    EXPECT_EQ(keys, 3u);
}

}  // namespace
}  // namespace morvalden
