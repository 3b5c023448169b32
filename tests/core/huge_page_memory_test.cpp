// Blocks of their own mappings: 2 MiB aligned, contents kept across growth in
// place and across moves, trimmed in place, and a clean failure for sizes
// that cannot be mapped.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/huge_page_memory.h"

namespace morvalden {
namespace {

constexpr std::size_t kHuge = huge_page_memory::kHugePageBytes;

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHuge == 0; }

void fill(void* block, std::size_t bytes, std::uint64_t seed)
{
    auto* words = static_cast<std::uint64_t*>(block);
    for (std::size_t i = 0; i < bytes / 8; ++i) words[i] = seed + i * 0x9e3779b97f4a7c15ULL;
}

bool holds(const void* block, std::size_t bytes, std::uint64_t seed)
{
    const auto* words = static_cast<const std::uint64_t*>(block);
    for (std::size_t i = 0; i < bytes / 8; ++i) {
        if (words[i] != seed + i * 0x9e3779b97f4a7c15ULL) return false;
    }
    return true;
}

TEST(HugePageMemory, RoundsToWholeHugePages)
{
    EXPECT_EQ(huge_page_memory::rounded(0), kHuge);
    EXPECT_EQ(huge_page_memory::rounded(1), kHuge);
    EXPECT_EQ(huge_page_memory::rounded(kHuge), kHuge);
    EXPECT_EQ(huge_page_memory::rounded(kHuge + 1), 2 * kHuge);
    EXPECT_THROW((void)huge_page_memory::rounded(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
}

TEST(HugePageMemory, GrowthKeepsContentsInPlaceAndWhenMoved)
{
    HugePageBlock block(kHuge + 100);
    ASSERT_TRUE(aligned(block.data()));
    fill(block.data(), block.size(), 1);

    // Within the mapped length nothing moves.
    void* before = block.data();
    block.resize(2 * kHuge);
    EXPECT_EQ(block.data(), before);
    EXPECT_TRUE(holds(block.data(), kHuge + 96, 1));
    fill(block.data(), block.size(), 2);

    // A mapping right after the block stops it growing in place: it moves to
    // another aligned place with its contents.
    void* after = static_cast<char*>(block.data()) + 2 * kHuge;
    void* wall = mmap(after, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_NE(wall, MAP_FAILED);
    const bool walled = wall == after;
    block.resize(5 * kHuge);
    if (walled) {
        EXPECT_NE(block.data(), before);
    }
    EXPECT_TRUE(aligned(block.data()));
    EXPECT_TRUE(holds(block.data(), 2 * kHuge, 2));
    // The new part is zeros and writable.
    const auto* tail = static_cast<const unsigned char*>(block.data()) + 2 * kHuge;
    bool zeros = true;
    for (std::size_t i = 0; i < 3 * kHuge; i += 4096) zeros &= tail[i] == 0;
    EXPECT_TRUE(zeros);
    fill(block.data(), block.size(), 3);
    munmap(wall, 4096);

    // Shrinking keeps the head.
    block.resize(kHuge / 2);
    EXPECT_TRUE(holds(block.data(), kHuge / 2, 3));

    HugePageBlock moved = std::move(block);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_TRUE(holds(moved.data(), kHuge / 2, 3));
}

TEST(HugePageMemory, ZeroAndUnmappableSizes)
{
    HugePageBlock empty;
    EXPECT_EQ(empty.data(), nullptr);
    empty.resize(0);
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_TRUE(aligned(empty.data()));

    constexpr std::size_t kAbsurd = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(HugePageBlock{kAbsurd}, std::bad_alloc);
    EXPECT_THROW(HugePageBlock{std::numeric_limits<std::size_t>::max()}, std::bad_alloc);

    // A failed growth leaves the block as it was.
    HugePageBlock block(64);
    fill(block.data(), 64, 4);
    EXPECT_THROW(block.resize(kAbsurd), std::bad_alloc);
    EXPECT_EQ(block.size(), 64u);
    EXPECT_TRUE(holds(block.data(), 64, 4));
}

}  // namespace
}  // namespace morvalden
