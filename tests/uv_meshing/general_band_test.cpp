#include "uv_meshing/period/general_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/seam_segment.h"
#include "parameter_space/uv_surface.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
constexpr double kTwoPi = 2.0 * kPi;

UvLoop loop_of(const std::vector<Vec2>& uv)
{
    UvLoop l{uv, {}};
    for (const Vec2& p : uv) l.points.push_back({p.x, p.y, 0.0});
    return l;
}

std::vector<double> xs(const std::vector<Vec2>& p)
{
    std::vector<double> out;
    for (const Vec2& q : p) out.push_back(q.x);
    return out;
}

TEST(PutLoopInCanonicalForm, Cases)
{
    struct Case {
        const char* name;
        std::vector<Vec2> uv;
        std::vector<double> expected_u;
    };
    const double short_end = kTwoPi - 0.3;
    const Case cases[] = {
        {"short of the period: closed by the first point moved by it",
         {{0, 0}, {2, 0}, {4, 0}, {short_end, 0}},
         {0, 2, 4, short_end, kTwoPi}},
        {"backwards and short: moved the other way",
         {{0, 0}, {-2, 0}, {-4, 0}, {-short_end, 0}},
         {0, -2, -4, -short_end, -kTwoPi}},
        {"exactly one period within its band: kept",
         {{0, 0}, {2, 0}, {4, 0}, {kTwoPi, 0}},
         {0, 2, 4, kTwoPi}},
        // Reaches 1.5 beyond the period and back: the narrowest lap starts at u = 3.
        {"sticking out: re-started at the narrowest cut",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {7.5, 0}, {7, 0}, {kTwoPi, 0}},
         {3, 4, 5, 6, 7, 7.5, 7, kTwoPi, 1 + kTwoPi, 2 + kTwoPi, 3 + kTwoPi}},
        {"not around the period", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        UvLoop l = loop_of(c.uv);
        put_loop_in_canonical_form(l, 0, kTwoPi);
        const std::vector<double> got = xs(l.uv);
        ASSERT_EQ(got.size(), c.expected_u.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected_u[i], 1e-12) << c.name << " " << i;
        EXPECT_EQ(l.points.size(), l.uv.size()) << c.name;
    }
}

TEST(PutLoopInCanonicalForm, RestartKeepsThreeDPointsWithTheirParameters)
{
    std::vector<Vec2> uv;
    const double u[] = {0, 1, 2, 3, 4, 5, 6, 7, 7.5, 7, kTwoPi};
    for (int i = 0; i < 11; ++i) uv.push_back({u[i], 0.1 * i});
    UvLoop l = loop_of(uv);
    put_loop_in_canonical_form(l, 0, kTwoPi);
    // 3-D points 3 .. 9, then 0 .. 2, then 3 again.
    std::vector<Vec3> expected;
    for (const int i : {3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3}) expected.push_back({u[i], 0.1 * i, 0});
    EXPECT_EQ(l.points, expected);
    EXPECT_EQ(l.uv.back().y, l.uv.front().y);
}

TEST(SeamSegmentInterior, LeavesTheEndsOut)
{
    const auto two = [](Vec2 a, Vec2 b) { return std::vector<TrimSample>{{a, {}}, {b, {}}}; };
    const UvLoop none = seam_segment_interior(two, {0, 0}, {1, 0});
    EXPECT_TRUE(none.uv.empty());
    EXPECT_TRUE(none.points.empty());

    // A seam segment along a sphere meridian is refined on the sphere.
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const SeamSegmentRefiner refine({&s, s.domain(), true, false, 1e-4});
    const std::vector<TrimSample> records = refine({kPi + kTwoPi, -1.0}, {kPi + kTwoPi, 1.0});
    ASSERT_GT(records.size(), 2u);
    EXPECT_EQ(records.front().uv, (Vec2{kPi + kTwoPi, -1.0}));
    EXPECT_EQ(records.back().uv, (Vec2{kPi + kTwoPi, 1.0}));
    const UvLoop inner = seam_segment_interior(refine, {kPi + kTwoPi, -1.0}, {kPi + kTwoPi, 1.0});
    ASSERT_EQ(inner.uv.size(), records.size() - 2);
    for (std::size_t i = 0; i < inner.uv.size(); ++i) {
        EXPECT_EQ(inner.uv[i], records[i + 1].uv);
        // Evaluated with u wrapped into the domain; the parameters stay as given.
        EXPECT_LE(distance(inner.points[i], s.point(kPi, inner.uv[i].y)), 1e-12);
    }
}

SampledLoop sampled(const UvSurface& s, std::vector<Vec2> uv, LoopRole role)
{
    SampledLoop l{std::move(uv), role, {}};
    for (const Vec2& p : l.uv) l.points.push_back(s.point(p.x, p.y));
    return l;
}

std::vector<Vec2> circle_uv(double u0, double u1, double v, int n)
{
    std::vector<Vec2> p;
    for (int i = 0; i <= n; ++i) p.push_back({u0 + (u1 - u0) * i / n, v});
    return p;
}

TEST(GeneralBand, CylinderWallWithAHoleAcrossTheSeam)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv s(cylinder);
    // The hole straddles u = pi where both end circles start and end.
    const std::vector<SampledLoop> loops{
        sampled(s, circle_uv(-kPi, kPi, 0.0, 16), LoopRole::outer),
        sampled(s, {{kPi - 0.3, 0.4}, {kPi - 0.3, 0.6}, {kPi + 0.3, 0.6}, {kPi + 0.3, 0.4}}, LoopRole::hole),
        sampled(s, circle_uv(kPi, -kPi, 1.0, 16), LoopRole::outer),
    };
    const auto result = general_band(s, loops, true, false, 1e-3);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(result->at(0).uv, loops[1].uv);  // the hole, unchanged, first
    const UvLoop& band = result->at(1);
    ASSERT_EQ(band.uv.size(), band.points.size());
    // The seam moved to u = 0, opposite the hole: the band spans [0, 2 pi].
    double lo = band.uv[0].x, hi = lo;
    for (const Vec2& p : band.uv) {
        lo = std::fmin(lo, p.x);
        hi = std::fmax(hi, p.x);
    }
    EXPECT_NEAR(lo, 0.0, 1e-12);
    EXPECT_NEAR(hi, kTwoPi, 1e-12);
    EXPECT_GT(twice_signed_area(band.uv), 0.0);
    for (std::size_t i = 0; i < band.uv.size(); ++i)
        EXPECT_LE(distance(s.point(band.uv[i].x, band.uv[i].y), band.points[i]), 1e-12) << i;
}

TEST(GeneralBand, DeclinesWithoutASeamPair)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv s(cylinder);
    const std::vector<SampledLoop> loops{
        sampled(s, circle_uv(-kPi, kPi, 0.0, 8), LoopRole::outer),
        sampled(s, {{0, 0.4}, {0.5, 0.4}, {0.5, 0.6}}, LoopRole::hole),
        sampled(s, {{1, 0.4}, {1.5, 0.4}, {1.5, 0.6}}, LoopRole::hole),
    };
    EXPECT_FALSE(general_band(s, loops, true, false, 1e-3));
}

}  // namespace
}  // namespace morvalden
