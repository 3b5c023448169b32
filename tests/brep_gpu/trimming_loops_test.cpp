#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "brep_gpu/face_loops.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

// A face on the unit cylinder bounded by one closed coedge: a small triangle
// given as its edge polyline, and, when given, a pcurve standing for it.
TrimmedBrep cylinder_face(std::optional<Curve> pcurve)
{
    TrimmedBrep b;
    b.surfaces = {test::standard_cylinder(1.0)};
    const auto at = [](double angle, double z) { return Vec3{std::cos(angle), std::sin(angle), z}; };
    b.polylines = {{at(0.0, 0.0), at(1.0, 0.0), at(0.5, 1.0), at(0.0, 0.0)}};
    BrepCoedge c;
    c.polyline = 0;
    if (pcurve) {
        b.pcurves = {std::move(*pcurve)};
        c.pcurve = 0;
        c.pcurve_t0 = 0.0;
        c.pcurve_t1 = 1.0;
    }
    b.coedges = {c};
    b.loops = {{{0}, false}};
    b.faces = {{0, {0}, false}};
    return b;
}

std::optional<FaceLoops> loops_of(const TrimmedBrep& b) { return build_loops(b, b.faces[0], *b.surfaces[0], 1e-3); }

// Eight steps to and fro round the cylinder, each of a quarter of the turns
// (twice the turns in all), rising as they go and ending where they began.
Curve zigzag_over(double turns)
{
    Curve::Sampled z;
    for (int i = 0; i <= 8; ++i) {
        z.points.push_back({i % 2 == 0 ? 0.0 : 2 * kPi * turns / 4, i / 8.0, 0});
        z.parameters.push_back(i / 8.0);
    }
    z.points.back() = {0, 0, 0};
    return Curve{z};
}

// The tracer splits a step into at most 1024 quarter turns: a pcurve whose
// steps together wind round the cylinder more than 256 times, in one step
// or to and fro, or whose turns sum to NaN, is left out, and the coedge is traced
// by its edge polyline as if it had no pcurve.
TEST(TrimmingLoops, APcurveWindingRoundBeyondThePiecesFallsBackToThePolyline)
{
    const auto line_over = [](double turns) {
        return Curve{Curve::Line{{0, 0, 0}, {2 * kPi * turns, 1, 0}}};
    };
    Curve::Sampled with_nan;
    with_nan.points = {{0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0.5, 0}, {0.5, 1, 0}, {0, 0, 0}};
    with_nan.parameters = {0, 1.0 / 3, 2.0 / 3, 1};
    struct Case {
        Curve pcurve;
        bool traced;
    };
    const Case cases[] = {
        {line_over(250), true},  {line_over(300), false}, {line_over(1e6), false},
        {zigzag_over(125), true}, {zigzag_over(130), false}, {Curve{with_nan}, false},
    };
    const std::optional<FaceLoops> by_polyline = loops_of(cylinder_face(std::nullopt));
    ASSERT_TRUE(by_polyline);
    ASSERT_GE(by_polyline->outer_loop.size(), 3u);
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        const std::optional<FaceLoops> loops = loops_of(cylinder_face(k.pcurve));
        if (!k.traced) {
            EXPECT_EQ(loops, by_polyline);
            continue;
        }
        ASSERT_TRUE(loops);
        EXPECT_NE(loops, by_polyline);
    }
}

}  // namespace
}  // namespace morvalden
