#include "parameter_space/near_planarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <numbers>
#include <vector>

#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

// Counts normal evaluations of the surface it forwards to.
class CountingSurface final : public UvSurface {
public:
    explicit CountingSurface(const UvSurface& inner) : inner_(inner) {}
    Vec3 point(double u, double v) const override { return inner_.point(u, v); }
    Vec3 normal(double u, double v) const override
    {
        ++normals;
        return inner_.normal(u, v);
    }
    // Forwarded so that a wrapped plane still takes the shortcut that needs no normals.
    bool is_plane() const override { return inner_.is_plane(); }
    std::pair<bool, bool> closed_uv() const override { return inner_.closed_uv(); }
    SurfaceDomain domain() const override { return inner_.domain(); }
    bool prefers_grid() const override { return inner_.prefers_grid(); }
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override { return inner_.breakpoints(); }

    // Mutable because normal() is const. It is a plain int, so one counter must not be used from
    // several threads at once.
    mutable int normals = 0;

private:
    // Held by reference: the wrapped surface has to outlive the counter.
    const UvSurface& inner_;
};

// A rectangle of the cylinder spanning the angle, starting on a straight side.
std::vector<Vec2> cylinder_patch(double degrees)
{
    // The first parameter is the angle in radians, so the first and second corners already differ
    // by the whole angle.
    const double a = degrees * std::numbers::pi / 180.0;
    return {{0, 0}, {a, 0}, {a, 1}, {0, 1}};
}

TEST(FaceIsNearlyPlanar, PlanesNeedNoNormal)
{
    const Surface plane = test::standard_plane();
    const BareSurfaceUv bare(plane);
    const CountingSurface counting(bare);
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {1, 0}, {1, 1}}};
    EXPECT_TRUE(face_is_nearly_planar(counting, loops, 0.9993));
    EXPECT_EQ(counting.normals, 0);
}

TEST(FaceIsNearlyPlanar, CylinderPatchesAgainstTheLimit)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv bare(cylinder);
    struct Case {
        double degrees;
        double cos_limit;
        bool expected;
    };
    // The limit 0.9993 is about 2.14 degrees: cos 3 is 0.9986 and fails, cos 2 is 0.9994 and
    // passes. The limit 0.999999985 is about 0.01 degrees, so the same 2 degree patch fails it.
    for (const Case c : {Case{3.0, 0.9993, false}, Case{2.0, 0.9993, true}, Case{2.0, 0.999999985, false}}) {
        const std::vector<std::vector<Vec2>> loops{cylinder_patch(c.degrees)};
        EXPECT_EQ(face_is_nearly_planar(bare, loops, c.cos_limit), c.expected) << c.degrees << " " << c.cos_limit;
    }
}

TEST(FaceIsNearlyPlanar, InteriorCandidatesSkipHoles)
{
    const Surface tube = test::nurbs_flat_patch(1.0);
    const BareSurfaceUv bare(tube);
    const CountingSurface counting(bare);
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                               {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}}};
    EXPECT_TRUE(face_is_nearly_planar(counting, loops, 0.9993));
    // Candidates sit at 0.2, 0.4, 0.6 and 0.8 each way; those with both coordinates 0.4 or 0.6
    // fall in the hole.
    EXPECT_EQ(counting.normals, 8 + 12);  // every loop point, then the 16 candidates less the 4 in the hole
}

// The normals left for the meshers are the surface's at the loop points, in
// order: every one on a face that passes, up to the one that fails otherwise,
// none on a plane.
TEST(FaceIsNearlyPlanar, LeavesTheLoopNormalsItEvaluated)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const Surface plane = test::standard_plane();
    const BareSurfaceUv curved(cylinder), flat(plane);
    struct Case {
        const UvSurface* surface;
        double degrees;
        bool expected;
        std::size_t count;
    };
    // At 60 degrees the second corner has cosine 0.5 against the first, so the walk stops there,
    // and the failing normal is kept too: a count of 2.
    for (const Case c : {Case{&curved, 1.0, true, 8}, Case{&curved, 60.0, false, 2}, Case{&flat, 60.0, true, 0}}) {
        const std::vector<std::vector<Vec2>> loops{cylinder_patch(c.degrees),
                                                   {{0.001, 0.3}, {0.002, 0.3}, {0.002, 0.7}, {0.001, 0.7}}};
        // Starts with a stale entry, so a call that appended without clearing would give the wrong
        // count, even on the plane.
        std::vector<Vec3> normals{{1, 2, 3}};
        EXPECT_EQ(face_is_nearly_planar(*c.surface, loops, 0.9993, &normals), c.expected) << c.degrees;
        ASSERT_EQ(normals.size(), c.count) << c.degrees;
        for (std::size_t k = 0; k < normals.size(); ++k) {
            // Both loops have four points, so the flat index splits evenly: k = 5 is point 1 of
            // the second loop.
            const Vec2 p = loops[k / 4][k % 4];
            EXPECT_EQ(normals[k], c.surface->normal(p.x, p.y)) << c.degrees << " " << k;
        }
    }
}

// A surface whose normal vanishes at whole-number parameters (the corners of
// the unit square, like poles) and tilts with v by `tilt` elsewhere.
class CornerPoleSurface final : public UvSurface {
public:
    explicit CornerPoleSurface(double tilt) : tilt_(tilt) {}
    // The points are flat whatever the tilt, so a verdict of not planar can come from the normals
    // alone.
    Vec3 point(double u, double v) const override { return {u, v, 0}; }
    Vec3 normal(double u, double v) const override
    {
        if (u == std::floor(u) && v == std::floor(v)) return {0, 0, 0};
        return normalized_or_z({v * tilt_, 0, 1});
    }
    bool is_plane() const override { return false; }
    std::pair<bool, bool> closed_uv() const override { return {false, false}; }
    SurfaceDomain domain() const override { return {0, 1, 0, 1}; }
    bool prefers_grid() const override { return true; }
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override { return {}; }

private:
    double tilt_;
};

TEST(FaceIsNearlyPlanar, ZeroNormalsAreSkippedAndCandidatesCanSetTheReference)
{
    // Every boundary normal vanishes: the interior candidates alone decide.
    const std::vector<std::vector<Vec2>> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    // With tilt 1 the candidate at v = 0.2 has a normal along (0.2, 0, 1) and the one at v = 0.8
    // along (0.8, 0, 1). Their cosine is about 0.89, well under the limit. A zero corner normal
    // taken as the reference would leave nothing meaningful to compare with.
    EXPECT_FALSE(face_is_nearly_planar(CornerPoleSurface(1.0), square, 0.9993));
    EXPECT_TRUE(face_is_nearly_planar(CornerPoleSurface(0.0), square, 0.9993));
    // No loop at all: nothing to compare.
    EXPECT_TRUE(face_is_nearly_planar(CornerPoleSurface(1.0), std::vector<std::vector<Vec2>>{}, 0.9993));
}

TEST(PointInPolygon, Cases)
{
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(point_in_polygon(square, 0.5, 0.5));
    EXPECT_FALSE(point_in_polygon(square, 1.5, 0.5));
    EXPECT_FALSE(point_in_polygon({}, 0.5, 0.5));
    // An L shape whose notch is the quarter beyond (1, 1): the point (1.5, 1.5) is inside the
    // bounding box but outside the polygon.
    const std::vector<Vec2> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_FALSE(point_in_polygon(ell, 1.5, 1.5));
    EXPECT_TRUE(point_in_polygon(ell, 0.5, 1.5));
}

// The grid's one walk per loop against point_in_polygon at every grid point.
// Lattice loops put grid points exactly on edges and vertices, and crossing
// or repeated points make the even-odd rule matter.
TEST(NearPlanarityInteriorPoints, AreThePointsThePlainRuleKeeps)
{
    std::mt19937 rng(7);
    // Loops of zero, one or two points are drawn as well, for the outer loop and the holes alike.
    std::uniform_int_distribution<int> coord(0, 10), count(0, 9), holes(0, 3);
    int kept_total = 0, dropped_total = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::vector<Vec2>> loops(1 + holes(rng));
        for (std::vector<Vec2>& loop : loops) {
            const int n = count(rng);
            // These steps are exact in binary. An outer loop spanning 0 to 5 puts candidates at u
            // = 1, 2, 3 and 4, right on the lattice.
            for (int k = 0; k < n; ++k) loop.push_back({coord(rng) * 0.5, coord(rng) * 0.25});
        }
        std::vector<Vec2> expected;
        // An outer loop of fewer than three points encloses nothing, so no candidates are
        // expected; the guard also keeps an empty loop from being indexed.
        if (loops[0].size() >= 3) {
            double x0 = loops[0][0].x, x1 = x0, y0 = loops[0][0].y, y1 = y0;
            for (const Vec2& p : loops[0]) {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            for (int i = 1; i < 5; ++i) {
                for (int j = 1; j < 5; ++j) {
                    // Multiplies before dividing, and the results are compared bit for bit: 3 * 1
                    // / 5 gives 0.6, while 3 * (1.0 / 5) rounds to a neighbouring double. The
                    // nesting matters too, since the points are compared in order, with v running
                    // fastest.
                    const Vec2 c{x0 + i * (x1 - x0) / 5, y0 + j * (y1 - y0) / 5};
                    bool keep = point_in_polygon(loops[0], c.x, c.y);
                    for (std::size_t k = 1; k < loops.size(); ++k) keep = keep && !point_in_polygon(loops[k], c.x, c.y);
                    (keep ? kept_total : dropped_total) += 1;
                    if (keep) expected.push_back(c);
                }
            }
        }
        const std::vector<Vec2> got = near_planarity_interior_points(loops);
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k].x), std::bit_cast<std::uint64_t>(expected[k].x)) << round;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k].y), std::bit_cast<std::uint64_t>(expected[k].y)) << round;
        }
    }
    // Both outcomes must occur often, or the comparison could pass while exercising just one side
    // of the rule.
    EXPECT_GT(kept_total, 1000);
    EXPECT_GT(dropped_total, 1000);
}

}  // namespace
}  // namespace morvalden
