// The name interner: ids in order of first occurrence and every name found
// again, whether its table was sized ahead or grew name by name, also past
// the room reserved and across a rename.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "step_file/name_interner.h"

namespace morvalden {
namespace {

TEST(NameInterner, IdsAndLookupsDoNotDependOnTheRoomReserved)
{
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i) names.push_back("ENTITY_" + std::to_string(i * 7919 % 1000) + (i % 3 ? "_X" : ""));
    // Reserved before any name, in the middle, far ahead, or not at all.
    struct Case {
        std::optional<std::size_t> reserve;
        std::size_t reserve_after;
    };
    const std::vector<Case> cases = {{std::nullopt, 0}, {0, 0}, {1, 0}, {128, 0}, {128, 300}, {5000, 10}, {64, 64}};
    NameInterner plain;
    for (const std::string& name : names) (void)plain.intern(name);
    for (const Case& c : cases) {
        NameInterner interner;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (c.reserve && i == c.reserve_after) interner.reserve(*c.reserve);
            EXPECT_EQ(interner.intern(names[i]), i) << i;
            // Again, and every name before it, under the ids first given.
            EXPECT_EQ(interner.intern(names[i]), i) << i;
            if (i % 97 == 0) {
                for (std::size_t k = 0; k <= i; ++k) ASSERT_EQ(interner.find(names[k]), k) << i << " " << k;
            }
        }
        EXPECT_EQ(interner, plain);
        EXPECT_FALSE(interner.find("ENTITY_").has_value());
        ASSERT_TRUE(interner.rename(3, "RENAMED"));
        EXPECT_EQ(interner.find("RENAMED"), 3u);
        EXPECT_FALSE(interner.find(names[3]).has_value());
        EXPECT_EQ(interner.find(names[names.size() - 1]), names.size() - 1);
    }
}

}  // namespace
}  // namespace morvalden
