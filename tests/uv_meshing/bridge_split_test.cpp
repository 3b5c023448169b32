#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uv_meshing/boundary/bridge_split.h"
#include "support/face_boundary_loops.h"

namespace morvalden {
namespace {

using test::flat;
using test::Loop;
using test::piece_of;

InsertedPointSet inserted_of(const std::vector<Vec2>& points)
{
    InsertedPointSet set;
    for (const Vec2& p : points) set.insert(point_key({p.x, p.y, 0.0}));
    return set;
}

// An outer square entered at B0, then the bridge to B1 and an inner square
// run clockwise, and back along the bridge.
const Vec2 kB0{0, 2};
const Vec2 kB1{1, 2};
Loop keyhole() { return flat({kB0, {0, 0}, {4, 0}, {4, 4}, {0, 4}, kB0, kB1, {1, 3}, {3, 3}, {3, 1}, {1, 1}, kB1}); }

TEST(SplitPieceAtBridges, KeyholeBecomesOuterSquareWithHole)
{
    const std::vector<FaceBoundary> out = split_piece_at_bridges(piece_of(keyhole()), {}, inserted_of({kB0, kB1}));
    const FaceBoundary want =
        piece_of(flat({kB0, {0, 0}, {4, 0}, {4, 4}, {0, 4}}), {flat({kB1, {1, 3}, {3, 3}, {3, 1}, {1, 1}})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0] == want);
}

TEST(SplitPieceAtBridges, LeavesLoopsWithoutAnAcceptableBridge)
{
    struct Case {
        const char* name;
        FaceBoundary piece;
        UvPeriodicity periodicity;
        InsertedPointSet inserted;
    };
    // The same keyhole whose two traversals of the bridge lie one period apart in u.
    FaceBoundary seam = piece_of(keyhole());
    seam.outer_uv[0].x += 10.0;
    seam.outer_uv[11].x += 10.0;
    // A bridge that leaves two points on one side.
    const Loop short_side = flat({kB0, {4, 0}, kB0, kB1, {1, 3}, {3, 3}, {3, 1}, {1, 1}, kB1});
    const Loop sliver = flat({{0, 0}, {1, 0}, {2, 1e-9}, {3, 0}, {4, 0}, {4, 1e-9}});
    const std::vector<Case> cases{
        {"no inserted points", piece_of(keyhole()), {}, {}},
        {"bridge ends not inserted", piece_of(keyhole()), {}, inserted_of({kB0})},
        {"a period apart", seam, {true, 10.0, false, 0.0}, inserted_of({kB0, kB1})},
        {"two points on one side", piece_of(short_side), {}, inserted_of({kB0, kB1})},
        {"sliver without a bridge", piece_of(sliver, {flat({{5, 5}, {6, 5}, {6, 6}})}), {}, inserted_of({{1, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FaceBoundary> out = split_piece_at_bridges(c.piece, c.periodicity, c.inserted);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0] == c.piece);
    }
}

TEST(SplitPieceAtBridges, GivesEachHoleToTheOuterLoopContainingIt)
{
    // Two squares joined by a bridge from (2, 1) to (4, 1): left 2 x 2, right 4 x 4.
    const Vec2 b0{2, 1};
    const Vec2 b1{4, 1};
    const Loop dumbbell = flat({b0, {2, 2}, {0, 2}, {0, 0}, {2, 0}, b0, b1, {4, 0}, {8, 0}, {8, 4}, {4, 4}, b1});
    const Loop in_right = flat({{5, 1}, {5, 2}, {6, 2}});
    const Loop outside = flat({{10, 10}, {10, 11}, {11, 11}});
    const std::vector<FaceBoundary> out =
        split_boundaries_at_bridges({piece_of(dumbbell, {in_right, outside})}, {}, inserted_of({b0, b1}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0] == piece_of(flat({b0, {2, 2}, {0, 2}, {0, 0}, {2, 0}})));
    // The hole outside every outer loop goes to the larger one.
    EXPECT_TRUE(out[1] == piece_of(flat({b1, {4, 0}, {8, 0}, {8, 4}, {4, 4}}), {in_right, outside}));
}

TEST(PrincipalExtents2d, Table)
{
    const auto square = principal_extents_2d({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_NEAR(square.first, 1.0, 1e-12);
    EXPECT_NEAR(square.second, 1.0, 1e-12);
    const auto line = principal_extents_2d({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_NEAR(line.first, 0.0, 1e-12);
    EXPECT_NEAR(line.second, 2.0 * std::sqrt(2.0), 1e-12);
    EXPECT_EQ(principal_extents_2d({{3, 4}}), (std::pair<double, double>{0.0, 0.0}));
}

}  // namespace
}  // namespace morvalden
