#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "parameter_space/near_planarity.h"
#include "brep_tessellation/face/even_odd_rows.h"
#include "core/error.h"

namespace morvalden {
namespace {

// Polygons on a coarse lattice, so rows pass through vertices and along
// horizontal edges and points fall on edges, with an occasional NaN vertex;
// every answer must be point_in_polygon's. Ascending rows (some repeated)
// take the walk along the loop; rows with a NaN, or descending, the crossing
// index.
TEST(EvenOddRows, AnswersAsPointInPolygon)
{
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<int> lattice(-4, 12);
    const double nan = std::nan("");
    std::size_t inside = 0;
    std::size_t tested = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<Vec2> polygon(rng() % 12);
        for (Vec2& p : polygon) {
            p = {lattice(rng) * 0.125, lattice(rng) * 0.125};
            if (rng() % 40 == 0) p.y = nan;
            if (rng() % 40 == 0) p.x = nan;
        }
        std::vector<double> rows;
        for (int j = -5; j <= 13; ++j) {
            rows.push_back(j * 0.125 + (rng() % 3 == 0 ? 0.0625 : 0.0));
            if (rng() % 8 == 0) rows.push_back(rows.back());
        }
        if (round % 3 == 0) rows.push_back(nan);
        if (round % 3 == 1) std::reverse(rows.begin(), rows.end());
        const EvenOddRows even_odd(polygon, rows);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (int i = -10; i <= 26; ++i) {
                const double x = i * 0.0625;
                const bool want = point_in_polygon(polygon, x, rows[row]);
                ASSERT_EQ(even_odd.contains(row, x), want) << round << " row " << rows[row] << " x " << x;
                inside += want ? 1 : 0;
                ++tested;
            }
            EXPECT_FALSE(even_odd.contains(row, nan));
        }
    }
    // The draw reaches both answers often.
    EXPECT_GT(inside, tested / 20);
    EXPECT_LT(inside, tested - tested / 20);
}

// The walk must give contains()'s answers: over a grid asked column by
// column (x ascending along each row, with repeats, -0 next to 0, points on
// the crossings), then the same grid asked backwards and in a random order,
// which step behind the rows' places, and NaN among them.
TEST(EvenOddRows, WalkAnswersAsContains)
{
    std::mt19937_64 rng(20261217);
    std::uniform_int_distribution<int> lattice(-4, 12);
    const double nan = std::nan("");
    std::size_t inside = 0;
    std::size_t tested = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Vec2> polygon(3 + rng() % 14);
        for (Vec2& p : polygon) {
            p = {lattice(rng) * 0.125, lattice(rng) * 0.125};
            if (p.x == 0.0 && rng() % 2 == 0) p.x = -0.0;
            if (rng() % 60 == 0) p.y = nan;
        }
        std::vector<double> rows;
        for (int j = -5; j <= 13; ++j) rows.push_back(j == 0 ? -0.0 : j * 0.125 + (rng() % 3 == 0 ? 0.0625 : 0.0));
        std::vector<double> xs;
        for (int i = -10; i <= 26; ++i) {
            xs.push_back(i == 0 ? -0.0 : i * 0.0625);
            if (i == 0) xs.push_back(0.0);
            if (rng() % 6 == 0) xs.push_back(xs.back());
        }
        const EvenOddRows even_odd(polygon, rows);
        EvenOddRows::Walk walk(even_odd);
        std::vector<std::pair<std::size_t, double>> asked;
        for (const double x : xs) {
            for (std::size_t row = 0; row < rows.size(); ++row) asked.push_back({row, x});
        }
        std::vector<std::pair<std::size_t, double>> backwards(asked.rbegin(), asked.rend());
        std::vector<std::pair<std::size_t, double>> shuffled = asked;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        for (std::size_t k = 0; k < shuffled.size(); k += 17) shuffled[k].second = nan;
        for (const auto* order : {&asked, &backwards, &shuffled}) {
            for (const auto& [row, x] : *order) {
                const bool want = even_odd.contains(row, x);
                ASSERT_EQ(walk.contains(row, x), want) << round << " row " << rows[row] << " x " << x;
                inside += want ? 1 : 0;
                ++tested;
            }
        }
    }
    EXPECT_GT(inside, tested / 20);
    EXPECT_LT(inside, tested - tested / 20);
}

TEST(EvenOddRows, RowOutOfRangeThrows)
{
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<double> rows{0.5};
    const EvenOddRows even_odd(square, rows);
    EXPECT_TRUE(even_odd.contains(0, 0.5));
    EXPECT_THROW(even_odd.contains(1, 0.5), InternalError);
    EvenOddRows::Walk walk(even_odd);
    EXPECT_TRUE(walk.contains(0, 0.5));
    EXPECT_THROW(walk.contains(1, 0.5), InternalError);
}

}  // namespace
}  // namespace morvalden
