#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "brep_gpu/edge_polyline_arcs.h"
#include "brep_gpu/face_loops.h"
#include "core/nurbs/nurbs_curve.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimBrepBuilder;
using test::TrimKind;

// A plane face bounded by a wavy NURBS edge of many knots, given as a coarse
// polyline of `steps` steps and marked for refinement, closed by a straight
// edge: every polyline step asks for closest-point searches over the whole
// curve.
struct WavyFace {
    TrimmedBrep brep;
    Curve curve;
};

WavyFace wavy_face(std::size_t steps)
{
    constexpr std::uint64_t kControlPoints = 200;
    std::vector<Vec3> points;
    for (std::uint64_t i = 0; i < kControlPoints; ++i) {
        const double x = static_cast<double>(i) / (kControlPoints - 1) * 10.0;
        points.push_back({x, 1.0 + 0.3 * std::sin(x * 3.0), 0.0});
    }
    std::vector<double> knots{0, 0, 0, 0};
    for (std::uint64_t i = 1; i + 3 < kControlPoints; ++i) knots.push_back(static_cast<double>(i));
    for (int i = 0; i < 4; ++i) knots.push_back(static_cast<double>(kControlPoints - 3));
    const NurbsCurve nurbs = nurbs_curve_new(3, points, std::nullopt, knots);
    const Curve curve{nurbs};
    const double t1 = knots.back();

    std::vector<Vec3> polyline;
    for (std::size_t k = 0; k <= steps; ++k)
        polyline.push_back(evaluate_nurbs_curve(nurbs, t1 * static_cast<double>(k) / static_cast<double>(steps)));
    const Vec3 start = polyline.front(), end = polyline.back();

    TrimBrepBuilder b(TrimKind::polylines);
    const std::uint64_t wave = b.add_edge(curve, polyline);
    const std::uint64_t back = b.add_edge(Curve{Curve::Line{end, start}}, {end, start});
    b.begin_face(b.add_surface(Surface{Surface::Plane{}}));
    b.begin_loop();
    b.add_use(wave, false, Curve{Curve::Line{}});
    b.add_use(back, false, Curve{Curve::Line{}});
    TrimmedBrep brep = b.take();
    brep.marked_edges.insert(wave);
    return {std::move(brep), curve};
}

// Whatever budget a face is given, its searches stay within it, and the loop
// still closes: steps the budget cannot pay for stay straight.
TEST(CurveSearchBudget, AFacesSearchesStayWithinItsBudget)
{
    constexpr std::size_t kSteps = 40;
    const WavyFace f = wavy_face(kSteps);
    const std::uint64_t search = curve_search_work(f.curve);
    ASSERT_GT(search, 1u);
    const BrepFace& face = f.brep.faces[0];
    const Surface& plane = *f.brep.surfaces[0];

    CurveSearchBudget none(0);
    const std::optional<FaceLoops> straight = build_loops(f.brep, face, plane, 1e-4, none);
    ASSERT_TRUE(straight);
    EXPECT_EQ(none.spent(), 0u);
    // The polyline's points and nothing more.
    EXPECT_EQ(straight->outer_loop.size(), kSteps + 1);

    CurveSearchBudget ample;
    const std::optional<FaceLoops> refined = build_loops(f.brep, face, plane, 1e-4, ample);
    ASSERT_TRUE(refined);
    EXPECT_GT(refined->outer_loop.size(), 4 * straight->outer_loop.size());
    EXPECT_GT(ample.spent(), 10 * search);
    EXPECT_LE(ample.spent(), CurveSearchBudget::kFaceWork);

    // A budget for a few steps is spent up to less than one more step and no further.
    for (const std::uint64_t steps : {1u, 3u, 8u}) {
        const std::uint64_t work = steps * 5 * search;
        CurveSearchBudget some(work);
        const std::optional<FaceLoops> part = build_loops(f.brep, face, plane, 1e-4, some);
        ASSERT_TRUE(part) << steps;
        EXPECT_LE(some.spent(), work) << steps;
        EXPECT_GT(some.spent() + 5 * search, work) << steps;
        EXPECT_GT(part->outer_loop.size(), straight->outer_loop.size()) << steps;
        EXPECT_LT(part->outer_loop.size(), refined->outer_loop.size()) << steps;
        for (const Vec2 p : part->outer_loop) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

// The work of one search grows with the curve's knots and degree; the closed
// forms cost one step.
TEST(CurveSearchBudget, SearchWorkFollowsTheCurve)
{
    EXPECT_EQ(curve_search_work(Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}), 1u);
    EXPECT_EQ(curve_search_work(Curve{Curve::Circle{}}), 1u);
    const auto line_nurbs = [](std::uint64_t degree, std::uint64_t n) {
        std::vector<Vec3> points;
        for (std::uint64_t i = 0; i < n; ++i) points.push_back({static_cast<double>(i), 0, 0});
        std::vector<double> knots(degree + 1, 0.0);
        for (std::uint64_t i = 1; i + degree < n; ++i) knots.push_back(static_cast<double>(i));
        knots.insert(knots.end(), degree + 1, static_cast<double>(n - degree));
        return Curve{nurbs_curve_new(degree, points, std::nullopt, knots)};
    };
    EXPECT_LT(curve_search_work(line_nurbs(3, 10)), curve_search_work(line_nurbs(3, 1000)));
    EXPECT_LT(curve_search_work(line_nurbs(2, 40)), curve_search_work(line_nurbs(9, 40)));
}

}  // namespace
}  // namespace morvalden
