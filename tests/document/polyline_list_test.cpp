/*
 * Compares a flat list of polylines with a nested vector holding the same lines, which serves as
 * the reference. One test fills the list in one go and again line by line, then demands that both
 * ways give equal lists. The other pins down that equality depends on where lines break, not just
 * on their points.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/scene/polyline_list.h"

namespace morvalden {
namespace {

using Nested = std::vector<std::vector<Vec3>>;

bool same_lines(const PolylineList& flat, const Nested& nested)
{
    // With equal sizes, nested[i] stays in range as long as iteration yields size() lines; the
    // check after the loop catches an iteration that ends early.
    if (flat.size() != nested.size()) return false;
    std::size_t i = 0;
    for (const std::span<const Vec3> line : flat) {
        const std::vector<Vec3> copy(line.begin(), line.end());
        if (copy != nested[i] || flat[i].size() != nested[i].size()) return false;
        ++i;
    }
    return i == nested.size();
}

// Lines of every length from none to several, empty lines first, last and in between.
TEST(PolylineList, HoldsTheLinesOfANestedListInOrder)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 5);
    for (int round = 0; round < 50; ++round) {
        // Rounds 0, 7, 14 and so on give a list without lines, the others one to six.
        Nested nested(static_cast<std::size_t>(round % 7));
        double v = 0.0;
        for (auto& line : nested) {
            line.resize(static_cast<std::size_t>(length(random)));
            for (Vec3& p : line) {
                p = {v, -v, 0.5 * v};
                v += 1.0;
            }
        }
        const PolylineList whole(nested);
        PolylineList grown;
        for (const auto& line : nested) {
            if (line.size() == 2) {
                grown.push_segment(line[0], line[1]);
            } else {
                grown.push_back(line);
            }
        }
        EXPECT_TRUE(same_lines(whole, nested)) << round;
        EXPECT_EQ(grown, whole) << round;
        EXPECT_EQ(whole.empty(), nested.empty());
        if (!nested.empty()) {
            EXPECT_EQ(whole.back().size(), nested.back().size());
        }
    }
}

TEST(PolylineList, EqualityTellsWhereTheLinesBreak)
{
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0};
    const PolylineList one = {{a, b, c}};
    EXPECT_EQ(one, (PolylineList{{a, b, c}}));
    // The same points in the same order, so comparing points alone would call these equal.
    EXPECT_NE(one, (PolylineList{{a, b}, {c}}));
    EXPECT_NE(one, (PolylineList{{a, b, c}, {}}));
    EXPECT_NE(one, (PolylineList{{a, c, b}}));
}

}  // namespace
}  // namespace morvalden
