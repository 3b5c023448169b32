/*
 * Checks how an isocurve in a face's (u, v) plane is cut down to the parts inside the outer ring
 * and outside the holes, and when a face counts as planar. The trimming tests pass one fixed
 * parameter and a range for the other, then read the resulting pieces from an output vector. A
 * piece carries its first and last inside sample index, plus a start and end parameter where a
 * ring cuts it. The planarity test needs no trimming result and shares only the unit-square
 * outline.
 */
#include "brep_model/isocurve/isocurve_trim.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

// The ring closes implicitly: the first corner is not repeated at the end.
const std::vector<Vec2> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(TrimIsocurveToFaceLoops, RunsOfInsideSamplesBecomePieces)
{
    struct Case {
        const char* what;
        std::vector<Vec2> outer;
        std::vector<UvRing> holes;
        // Pieces are compared by index, so they must be listed in increasing parameter order.
        std::vector<IsocurvePiece> expected;
    };
    // Indices 0 to 48 split this range into 48 steps. Entering at 0.3 gives 0.3 * 48 = 14.4, so
    // the first inside sample is 15; leaving at 0.7 gives 33.6, so the last is 33.
    const std::pair<double, double> range{0.0, 1.0};
    // A v-isocurve at v = 0.5 over u in [0, 1].
    const Case cases[] = {
        {"wholly inside", {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}}, {}, {{std::nullopt, 0.5, std::nullopt, std::nullopt, 0, 48, range}}},
        {"entering at 0.3 and leaving at 0.7",
         {{0.3, 0}, {0.7, 0}, {0.7, 1}, {0.3, 1}},
         {},
         {{std::nullopt, 0.5, 0.3, 0.7, 15, 33, range}}},
        {"a hole splits the line",
         {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}},
         {{{0.4, 0}, {0.6, 0}, {0.6, 1}, {0.4, 1}}},
         {{std::nullopt, 0.5, std::nullopt, 0.4, 0, 19, range}, {std::nullopt, 0.5, 0.6, std::nullopt, 29, 48, range}}},
        {"touching at a single sample gives nothing", {{0.5, 0.5}, {0.6, 1}, {0.4, 1}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<IsocurvePiece> out;
        trim_isocurve_to_face_loops(std::nullopt, 0.5, range, c.outer, c.holes, 1e-9, out);
        // Must stop here on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].fixed_u, c.expected[i].fixed_u);
            EXPECT_EQ(out[i].fixed_v, c.expected[i].fixed_v);
            EXPECT_EQ(out[i].first, c.expected[i].first);
            EXPECT_EQ(out[i].last, c.expected[i].last);
            EXPECT_NEAR(out[i].start.value_or(-1.0), c.expected[i].start.value_or(-1.0), 1e-12);
            EXPECT_NEAR(out[i].end.value_or(-1.0), c.expected[i].end.value_or(-1.0), 1e-12);
        }
    }
}

TEST(TrimIsocurveToFaceLoops, RingEdgeCases)
{
    std::vector<IsocurvePiece> out;
    // Samples within the tolerance of a hole's ring count as inside the face.
    trim_isocurve_to_face_loops(0.5, std::nullopt, {0.0, 1.0}, kUnitSquare, std::vector<UvRing>{{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}}, 0.3, out);
    // The hole's centre is 0.25 from its sides, under the tolerance of 0.3, so the hole removes no
    // sample.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 0u);
    EXPECT_EQ(out[0].last, 48u);
    // An outer ring of two points: only samples near its segment.
    out.clear();
    trim_isocurve_to_face_loops(0.5, std::nullopt, {0.0, 1.0}, std::vector<Vec2>{{0.5, 0.25}, {0.5, 0.75}}, {}, 1e-9, out);
    ASSERT_EQ(out.size(), 1u);
    // The segment runs over v from 0.25 to 0.75: 0.25 * 48 = 12 and 0.75 * 48 = 36, both ends
    // included.
    EXPECT_EQ(out[0].first, 12u);
    EXPECT_EQ(out[0].last, 36u);
    EXPECT_EQ(out[0].fixed_u, 0.5);
    // Both or neither fixed value: nothing.
    out.clear();
    trim_isocurve_to_face_loops(0.5, 0.5, {0.0, 1.0}, kUnitSquare, {}, 1e-9, out);
    trim_isocurve_to_face_loops(std::nullopt, std::nullopt, {0.0, 1.0}, kUnitSquare, {}, 1e-9, out);
    EXPECT_TRUE(out.empty());
}

TEST(FaceIsPlanar, Cases)
{
    // Each surface is tested over the same outline without holes, so only its shape changes the
    // answer.
    const auto planar = [](const Surface& s) {
        return face_is_planar(s, SurfaceAdaptor(s, false), kUnitSquare, std::vector<std::vector<Vec2>>{});
    };
    EXPECT_TRUE(planar(test::standard_plane()));
    EXPECT_TRUE(planar(test::nurbs_flat_patch(2.0)));
    // Control points all on one line, or all at one point: planar.
    EXPECT_TRUE(planar(Surface{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, std::nullopt,
                                                 {0, 0, 1, 1}, {0, 0, 1, 1})}));
    EXPECT_TRUE(planar(Surface{nurbs_surface_new(1, 1, 2, 2, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, std::nullopt,
                                                 {0, 0, 1, 1}, {0, 0, 1, 1})}));
    // One control point 1e-3 of the spread off the plane: the sampled normals decide.
    EXPECT_FALSE(planar(Surface{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1.4e-3}},
                                                  std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1})}));
    EXPECT_FALSE(planar(test::standard_cylinder(1.0)));
}

}  // namespace
}  // namespace morvalden
