// The name interner: ids in order of first occurrence and every name found
// again, whether its table was sized ahead or grew name by name, also past
// the room reserved and across a rename.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Names of every length around the block size, the empty one included, so
// that texts land in shared blocks, at their ends and in blocks of their own.
std::vector<std::string> names_of_every_length()
{
    std::vector<std::string> names;
    for (std::size_t length : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 600, 1023, 1024, 1025, 2047, 2048, 2049, 5000})
        for (char c : {'A', 'B'})
            if (length > 0 || c == 'A') names.push_back(std::string(length, c));
    for (int i = 0; i < 400; ++i) names.push_back("IFC_" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'Q'));
    return names;
}

TEST(NameInterner, ViewsOutliveLaterNamesRenamesMovesAndTheCopiedFrom)
{
    const std::vector<std::string> names = names_of_every_length();
    auto first = std::make_unique<NameInterner>();
    std::vector<std::string_view> views;
    for (const std::string& name : names) {
        views.push_back(first->name(first->intern(name)));
        ASSERT_EQ(views.back(), name);
    }
    ASSERT_TRUE(first->rename(5, std::string(3000, 'R')));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(views[i], names[i]) << i;

    NameInterner copy = *first;
    NameInterner moved = std::move(*first);
    EXPECT_EQ(first->size(), 0u);
    // The moved-from interner starts afresh, writing into no other's block.
    EXPECT_EQ(first->intern("NEW"), 0u);
    EXPECT_EQ(moved.intern("OLD"), names.size());
    EXPECT_EQ(first->name(0), "NEW");
    EXPECT_EQ(moved.name(static_cast<std::uint32_t>(names.size())), "OLD");
    first.reset();
    ASSERT_TRUE(moved.rename(static_cast<std::uint32_t>(names.size()), "OLD_RENAMED"));
    EXPECT_EQ(copy.size() + 1, moved.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string expected = i == 5 ? std::string(3000, 'R') : names[i];
        EXPECT_EQ(copy.name(static_cast<std::uint32_t>(i)), expected) << i;
        EXPECT_EQ(copy.find(expected), i) << i;
        if (i != 5) {
            EXPECT_EQ(views[i], names[i]) << i;  // the moved-to interner kept the blocks
        }
    }
    // A copy's texts are its own: names added to one are not seen by the other.
    EXPECT_EQ(copy.intern("ONLY_IN_COPY"), names.size());
    EXPECT_EQ(moved.name(static_cast<std::uint32_t>(names.size())), "OLD_RENAMED");
    EXPECT_FALSE(moved.find("ONLY_IN_COPY").has_value());
    copy = moved;
    EXPECT_EQ(copy, moved);
}

}  // namespace
}  // namespace morvalden
