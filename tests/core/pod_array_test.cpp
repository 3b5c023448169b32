// PodArray across the switch from heap blocks to remapped mappings and back:
// contents survive every growth, trim, copy and move.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/error.h"
#include "core/pod_array.h"

namespace morvalden {
namespace {

TEST(PodArray, KeepsContentsAcrossHeapAndMappedBlocks)
{
    constexpr std::size_t kCount = (pod_array_detail::kMappedBytes / sizeof(std::uint64_t)) * 5 / 4;
    PodArray<std::uint64_t> values;
    for (std::uint64_t i = 0; i < kCount; ++i) values.push_back(i * 3);
    ASSERT_EQ(values.size(), kCount);
    values.shrink_to_fit();
    EXPECT_EQ(values.capacity(), kCount);

    PodArray<std::uint64_t> copy = values;
    EXPECT_EQ(copy, values);
    const std::uint64_t tail[] = {7, 8};
    copy.append(tail, 2);
    EXPECT_FALSE(copy == values);

    // Back below the mapping threshold: the block moves to the heap.
    values.resize(1000);
    values.shrink_to_fit();
    EXPECT_EQ(values.capacity(), 1000u);
    for (std::uint64_t i = 0; i < 1000; ++i) ASSERT_EQ(values[i], i * 3);
    bool intact = true;
    for (std::uint64_t i = 0; i < kCount; ++i) intact &= copy[i] == i * 3;
    EXPECT_TRUE(intact);
    EXPECT_EQ(copy[kCount + 1], 8u);

    PodArray<std::uint64_t> moved = std::move(copy);
    EXPECT_EQ(moved.size(), kCount + 2);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_THROW((void)moved.at(kCount + 2), InternalError);
    moved.clear();
    moved.shrink_to_fit();
    EXPECT_EQ(moved.capacity(), 0u);
    std::uint64_t* first = moved.extend(3);
    first[2] = 5;
    EXPECT_EQ(moved.at(2), 5u);
}

}  // namespace
}  // namespace morvalden
