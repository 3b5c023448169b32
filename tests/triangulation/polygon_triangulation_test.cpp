#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "triangulation/polygon/polygon_triangulation.h"
#include "core/error.h"

namespace morvalden {
namespace {

using Ring2 = std::vector<Vec2>;

std::vector<Vec2> all_points(const Ring2& outer, const std::vector<Ring2>& holes)
{
    std::vector<Vec2> points = outer;
    for (const Ring2& h : holes)
        if (h.size() > 2) points.insert(points.end(), h.begin(), h.end());
    return points;
}

double triangle_area(const std::vector<Vec2>& p, const IndexTriple& t)
{
    return 0.5 * cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
}

double ring_area(const Ring2& r)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) sum += cross(r[i], r[(i + 1) % r.size()]);
    return 0.5 * sum;
}

// Every triangle counter-clockwise with an area > 0, and the areas add up to the
// polygon's: the triangles tile the region without overlap or gap.
void expect_tiles(const Ring2& outer, const std::vector<Ring2>& holes, const std::vector<IndexTriple>& tris,
                  double expected_area)
{
    const std::vector<Vec2> p = all_points(outer, holes);
    double sum = 0.0;
    for (const IndexTriple& t : tris) {
        for (std::uint64_t i : t) ASSERT_LT(i, p.size());
        const double a = triangle_area(p, t);
        EXPECT_GT(a, 0.0) << t[0] << " " << t[1] << " " << t[2];
        sum += a;
    }
    EXPECT_NEAR(sum, expected_area, 1e-9 * std::max(1.0, expected_area));
}

const Ring2 kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(TriangulatePolygon, SmallRingsGiveTheListedTriples)
{
    struct Case {
        const char* name;
        Ring2 outer;
        std::vector<IndexTriple> expected;
    };
    const Case cases[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        {"collinear three", {{0, 0}, {1, 0}, {2, 0}}, {{0, 1, 2}}},
        {"ccw square", kSquare, {{3, 0, 1}, {1, 2, 3}}},
        {"cw square", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{0, 3, 2}, {2, 1, 0}}},
        {"two points", {{0, 0}, {1, 0}}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(triangulate_polygon_with_holes(c.outer, {}), c.expected) << c.name;
}

TEST(TriangulatePolygon, NonConvexRingIsTiledCounterClockwise)
{
    // A comb: three teeth make many reflex corners.
    const Ring2 comb{{0, 0}, {7, 0}, {7, 5}, {6, 5}, {6, 1}, {4, 1}, {4, 5}, {3, 5}, {3, 1}, {1, 1}, {1, 5}, {0, 5}};
    const auto tris = triangulate_polygon_with_holes(comb, {});
    EXPECT_EQ(tris.size(), comb.size() - 2);
    expect_tiles(comb, {}, tris, ring_area(comb));

    // The same comb listed clockwise still gives counter-clockwise triangles.
    const Ring2 reversed(comb.rbegin(), comb.rend());
    expect_tiles(reversed, {}, triangulate_polygon_with_holes(reversed, {}), ring_area(comb));
}

TEST(TriangulatePolygon, SquareWithHoleUsesEveryPoint)
{
    // The hole is given counter-clockwise; it is reversed before merging.
    const std::vector<Ring2> holes{{{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
    const auto tris = triangulate_polygon_with_holes(kSquare, holes);
    ASSERT_EQ(tris.size(), 8u);
    std::set<std::uint64_t> used;
    for (const IndexTriple& t : tris) used.insert(t.begin(), t.end());
    EXPECT_EQ(used.size(), 8u);
    expect_tiles(kSquare, holes, tris, 100.0 - 16.0);
}

TEST(TriangulatePolygon, TwoHolesAndOneBridgingToTheOther)
{
    // The right hole (largest x) is merged first; the left one, merged second,
    // bridges to the right hole's left edge rather than to the outer ring.
    const std::vector<Ring2> holes{{{1, 4}, {3, 4}, {3, 6}, {1, 6}}, {{5, 2}, {8, 2}, {8, 8}, {5, 8}}};
    const auto tris = triangulate_polygon_with_holes(kSquare, holes);
    EXPECT_EQ(tris.size(), 4u + 6 + 6 - 2);
    std::set<std::uint64_t> used;
    for (const IndexTriple& t : tris) used.insert(t.begin(), t.end());
    EXPECT_EQ(used.size(), 12u);
    expect_tiles(kSquare, holes, tris, 100.0 - 4.0 - 18.0);
}

TEST(TriangulatePolygon, BridgeGoesAroundNotchesThatHideTheFirstCandidate)
{
    // The hole's rightmost point M = (4, 5) sees the right edge at I = (10, 5);
    // the edge's candidate end P = (10, 10) is hidden by two notches from the
    // top whose tips lie in the triangle M, I, P. The tip (9, 8.5) comes first
    // in ring order but is itself hidden by the second notch; the tip (8, 6),
    // seen at the smallest angle from the ray, is the one M sees.
    const Ring2 outer{{0, 0}, {10, 0}, {10, 10}, {9.6, 10}, {9, 8.5}, {8.8, 10}, {8.5, 10}, {8, 6}, {6, 10}, {0, 10}};
    const std::vector<Ring2> holes{{{2, 4}, {4, 5}, {2, 6}}};
    const auto tris = triangulate_polygon_with_holes(outer, holes);
    EXPECT_EQ(tris.size(), outer.size() + 3 + 2 - 2);
    expect_tiles(outer, holes, tris, ring_area(outer) - 2.0);

    // The bridge is a ring edge twice over, so the triangles cut along it hold
    // both of its ends: M (point 11) and the tip (point 7).
    const std::uint64_t m = outer.size() + 1, tip = 7;
    const auto bridged = [&](const IndexTriple& t) {
        return std::find(t.begin(), t.end(), m) != t.end() && std::find(t.begin(), t.end(), tip) != t.end();
    };
    EXPECT_EQ(std::count_if(tris.begin(), tris.end(), bridged), 2);
}

TEST(TriangulatePolygon, DroppedAndIgnoredHoles)
{
    // Outside the outer ring: no crossing to its right, so it is dropped.
    const std::vector<Ring2> outside{{{20, 3}, {22, 3}, {22, 5}}};
    const auto tris = triangulate_polygon_with_holes(kSquare, outside);
    EXPECT_EQ(tris, triangulate_polygon_with_holes(kSquare, {}));

    // A two-point hole takes no place in the point list: the next hole starts at 4.
    const std::vector<Ring2> holes{{{1, 1}, {2, 2}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
    const auto with_ignored = triangulate_polygon_with_holes(kSquare, holes);
    ASSERT_EQ(with_ignored.size(), 8u);
    std::uint64_t largest = 0;
    for (const IndexTriple& t : with_ignored)
        for (std::uint64_t i : t) largest = std::max(largest, i);
    EXPECT_EQ(largest, 7u);
    expect_tiles(kSquare, holes, with_ignored, 84.0);
}

TEST(TriangulatePolygon, DegenerateRingsEndWithValidIndices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Ring2 outer;
        std::vector<Ring2> holes;
    };
    const Case cases[] = {
        {"all collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        {"repeated points", {{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {}},
        {"nan point", {{0, 0}, {4, 0}, {nan, 2}, {4, 4}, {0, 4}}, {}},
        {"all nan", {{nan, nan}, {nan, nan}, {nan, nan}, {nan, nan}, {nan, nan}}, {}},
        {"nan hole", kSquare, {{{nan, 1}, {2, nan}, {nan, nan}}}},
        {"hole on the outer ring", kSquare, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec2> p = all_points(c.outer, c.holes);
        const auto tris = triangulate_polygon_with_holes(c.outer, c.holes);
        EXPECT_FALSE(tris.empty()) << c.name;
        EXPECT_LE(tris.size(), p.size() + 2 * c.holes.size()) << c.name;
        for (const IndexTriple& t : tris)
            for (std::uint64_t i : t) EXPECT_LT(i, p.size()) << c.name;
    }
    // The forced cut of the collinear ring removes the last of four equal turns.
    const std::vector<IndexTriple> collinear{{2, 3, 0}, {0, 1, 2}};
    EXPECT_EQ(triangulate_polygon_with_holes(cases[0].outer, {}), collinear);
}

TEST(CornerTurn, SignAndCheckedIndices)
{
    const std::vector<Vec2> p{{0, 0}, {1, 0}, {1, 1}};
    const std::vector<std::uint64_t> ccw{0, 1, 2};
    const std::vector<std::uint64_t> cw{2, 1, 0};
    EXPECT_EQ(corner_turn(p, ccw, 0), 1.0);
    EXPECT_EQ(corner_turn(p, cw, 1), -1.0);
    const std::vector<std::uint64_t> bad{0, 1, 7};
    EXPECT_THROW(corner_turn(p, bad, 1), InternalError);
    EXPECT_THROW(corner_turn(p, ccw, 3), InternalError);
}

}  // namespace
}  // namespace morvalden
