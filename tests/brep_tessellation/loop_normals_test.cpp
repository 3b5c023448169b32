#include "brep_tessellation/face/loop_normals.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using Loop = std::vector<Vec2>;

std::vector<Vec3> normals_of(const UvSurface& s, const Loop& loop)
{
    std::vector<Vec3> out;
    for (const Vec2& p : loop) out.push_back(s.normal(p.x, p.y));
    return out;
}

// Every (u, v) of the piece has a normal of its own on a sphere: a known
// normal taken for the wrong point shows. The short hole counts among the
// known normals but gives no vertices.
TEST(PieceLoopNormals, TakeTheKnownPrefixAndEvaluateTheRest)
{
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const Loop outer{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    const Loop short_hole{{0.2, 0.2}, {0.25, 0.2}};
    const Loop hole{{0.4, 0.4}, {0.6, 0.4}, {0.5, 0.6}};
    const FaceBoundary piece{outer, {}, {short_hole, hole}, {}, std::nullopt, {}};
    std::vector<Vec3> all = normals_of(s, outer);
    for (const Loop* l : {&short_hole, &hole}) {
        const std::vector<Vec3> n = normals_of(s, *l);
        all.insert(all.end(), n.begin(), n.end());
    }
    std::vector<Vec3> expected = normals_of(s, outer);
    const std::vector<Vec3> outer_only = expected;
    const std::vector<Vec3> hole_normals = normals_of(s, hole);
    expected.insert(expected.end(), hole_normals.begin(), hole_normals.end());
    for (const std::size_t known : {0u, 3u, 4u, 5u, 7u, 9u}) {
        const std::span<const Vec3> prefix(all.data(), known);
        EXPECT_EQ(piece_loop_normals(s, piece, 2, prefix), expected) << known;
        EXPECT_EQ(piece_loop_normals(s, piece, 1, prefix), outer_only) << known;
        EXPECT_EQ(piece_loop_normals(s, piece, 5, prefix), expected) << known;
    }
}

}  // namespace
}  // namespace morvalden
