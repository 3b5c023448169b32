#include "core/scratch_buffer.h"

#include <cstddef>
#include <gtest/gtest.h>

namespace morvalden {

// On both sides of the inline size every value written reads back, and the
// buffer spans exactly the count asked for.
TEST(ScratchBuffer, HoldsEveryValueInlineAndOnTheHeap)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{9}, std::size_t{1000}}) {
        ScratchBuffer<std::size_t, 8> buffer(count);
        ASSERT_EQ(buffer.size(), count);
        ASSERT_EQ(buffer.span().size(), count);
        for (std::size_t i = 0; i < count; ++i) buffer[i] = 3 * i + 1;
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(buffer.span()[i], 3 * i + 1) << count << " " << i;
    }
}

}  // namespace morvalden
