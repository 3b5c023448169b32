/*
 * Cuts face boundaries along lines of constant u or v and checks the slabs, their 3-D points,
 * where holes end up and when a cut is declined. Loops from flat become a FaceBoundary in
 * piece_of, and split hands that to the splitter with the lifted plane. A z of 5 in a result
 * therefore marks a point evaluated on the surface, a z of 0 one carried over from the input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "brep_tessellation/face/parameter_line_split.h"
#include "core/nurbs/surface.h"
#include "support/face_boundary_loops.h"

namespace morvalden {
namespace {

// A plane lifted to z = 5: points made on a cut line come from the surface
// and so carry z = 5, while the loops' own points sit at z = 0.
const Surface kLifted{Surface::Plane{Frame{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};

using test::flat;
using test::Loop;
using test::piece_of;

// An empty optional means the cut was declined. The direction is fixed to u, so a test of a v cut
// has to call the splitter itself.
std::optional<std::vector<FaceBoundary>> split(const FaceBoundary& piece, std::vector<double> cuts)
{
    const BareSurfaceUv surface(kLifted);
    return split_piece_along_parameter_lines(surface, piece, ParameterDirection::u, cuts);
}

TEST(SplitPieceAlongParameterLines, CutsARectangleIntoSlabsWithEvaluatedCutPoints)
{
    const FaceBoundary rectangle = piece_of(flat({{0, 0}, {4, 0}, {4, 1}, {0, 1}}));
    const auto pieces = split(rectangle, {3, 1});
    ASSERT_TRUE(pieces.has_value());
    ASSERT_EQ(pieces->size(), 3u);
    // The corners at u = 0 keep their stored z = 0; the two made at u = 1 come from the plane.
    const FaceBoundary first{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0, 0}, {1, 0, 5}, {1, 1, 5}, {0, 1, 0}}, {}, {}, std::nullopt, {}};
    EXPECT_TRUE((*pieces)[0] == first);
    EXPECT_EQ((*pieces)[1].outer_uv, (std::vector<Vec2>{{1, 0}, {3, 0}, {3, 1}, {1, 1}}));
    EXPECT_EQ((*pieces)[1].outer_points, (std::vector<Vec3>{{1, 0, 5}, {3, 0, 5}, {3, 1, 5}, {1, 1, 5}}));
    EXPECT_EQ((*pieces)[2].outer_uv, (std::vector<Vec2>{{3, 0}, {4, 0}, {4, 1}, {3, 1}}));
    // The order of the cuts must not matter: {1, 3} gives the same pieces as {3, 1}.
    EXPECT_TRUE(*split(rectangle, {1, 3}) == *pieces);

    const auto whole = split(rectangle, {});
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_TRUE((*whole)[0] == rectangle);
}

TEST(SplitPieceAlongParameterLines, DeclinesUnlessEveryLineCrossesTwiceAndNoHoleStraddles)
{
    const FaceBoundary rectangle = piece_of(flat({{0, 0}, {4, 0}, {4, 1}, {0, 1}}));
    EXPECT_FALSE(split(rectangle, {5}).has_value());  // all points on one side
    const FaceBoundary u_shape = piece_of(flat({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}));
    // A horizontal cut through both arms of the U crosses the loop four times.
    const BareSurfaceUv surface(kLifted);
    // The line v = 2 meets the loop at u = 3, 2, 1 and 0, so the part above it would be two
    // separate arms.
    EXPECT_FALSE(split_piece_along_parameter_lines(surface, u_shape, ParameterDirection::v, std::vector<double>{2.0})
                     .has_value());
    const FaceBoundary holed = piece_of(flat({{0, 0}, {4, 0}, {4, 1}, {0, 1}}), {flat({{0.5, 0.2}, {1.5, 0.2}, {1.5, 0.8}})});
    // The hole spans u = 0.5 to 1.5, so the line u = 1 would cut it open.
    EXPECT_FALSE(split(holed, {1}).has_value());
}

TEST(SplitPieceAlongParameterLines, HolesGoToTheSlabsThatHoldThem)
{
    const Loop middle = flat({{1.5, 0.2}, {2.5, 0.2}, {2.5, 0.8}});
    const Loop on_line = flat({{1, 0.2}, {1, 0.5}, {1, 0.8}});
    const auto pieces = split(piece_of(flat({{0, 0}, {4, 0}, {4, 1}, {0, 1}}), {middle, on_line}), {1, 3});
    ASSERT_TRUE(pieces.has_value());
    ASSERT_EQ(pieces->size(), 3u);
    // This hole lies wholly on u = 1, so both slabs that share the line list it.
    EXPECT_EQ((*pieces)[0].holes_uv, (std::vector<std::vector<Vec2>>{on_line.uv}));
    EXPECT_EQ((*pieces)[1].holes_uv, (std::vector<std::vector<Vec2>>{middle.uv, on_line.uv}));
    EXPECT_TRUE((*pieces)[2].holes_uv.empty());
}

TEST(ClipLoopAtParameterLine, KeepsAVertexOnTheLineOnce)
{
    const BareSurfaceUv surface(kLifted);
    const Loop loop = flat({{0, 0}, {1, 0}, {2, 0.5}, {0, 1}});
    // Passing false keeps the side u <= 1. The edge from (2, 0.5) to (0, 1) crosses the line
    // halfway, at v = 0.75.
    const auto [uv, points] = clip_loop_at_parameter_line(surface, loop.uv, loop.points, 1.0, ParameterDirection::u, false);
    EXPECT_EQ(uv, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 0.75}, {0, 1}}));
    // The vertex keeps its own 3-D point; the crossing is evaluated.
    EXPECT_EQ(points, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 0.75, 5}, {0, 1, 0}}));
    // A short 3-D list is completed from the surface.
    const auto completed = clip_loop_at_parameter_line(surface, loop.uv, std::vector<Vec3>{}, 1.0, ParameterDirection::u, false);
    EXPECT_EQ(completed.second[1], (Vec3{1, 0, 5}));
}

}  // namespace
}  // namespace morvalden
