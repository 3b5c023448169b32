// The bound on how the lines of fixed v of the analytic kinds turn with u
// holds for the points the evaluator gives: two runs of points at the same
// steps of u from different starts have the same distances to within four
// times the error, no two points of a line are further apart than the speed
// allows and none lies beyond the size; frames turned, scaled, skewed and far from the origin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/nurbs/angle_turn_bound.h"
#include "core/nurbs/surface.h"

namespace morvalden {
namespace {

Frame random_frame(std::mt19937_64& rng, double skew)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto direction = [&] {
        for (;;) {
            const Vec3 d{unit(rng), unit(rng), unit(rng)};
            if (length(d) > 0.1 && length(d) <= 1.0) return d / length(d);
        }
    };
    const Vec3 x = direction();
    Vec3 y = cross(direction(), x);
    y = y / length(y);
    const double scale = std::pow(10.0, unit(rng));
    Frame f;
    f.origin = direction() * std::pow(10.0, 4.0 * std::fabs(unit(rng)));
    f.x_axis = x * scale;
    f.y_axis = (y + direction() * skew) * scale;
    f.z_axis = cross(x, y) * scale;
    return f;
}

// Along each line (a value of the other parameter), two runs of points at
// the same steps from starts t1 and t2 have the same distances to within four
// times the error; no two points are further apart than the speed allows and
// none lies beyond the size. point_at(line, t) evaluates the surface.
template <class PointAt>
void expect_runs_within_bound(const AngleTurnBound& bound, std::span<const double> lines, double t1, double t2,
                              std::span<const double> steps, PointAt&& point_at, const std::string& what)
{
    for (const double line : lines) {
        for (const double a : steps) {
            for (const double b : steps) {
                const double d1 = distance(point_at(line, t1 + a), point_at(line, t1 + b));
                const double d2 = distance(point_at(line, t2 + a), point_at(line, t2 + b));
                ASSERT_LE(std::fabs(d1 - d2), 4.0 * bound.error) << what;
                const double apart = std::fabs((t1 + a) - (t1 + b));
                ASSERT_LE(d1, bound.speed * apart * (1.0 + 1e-12) + 2.0 * bound.error) << what;
                ASSERT_LE(length(point_at(line, t2 + a)), bound.size) << what;
            }
        }
    }
}

// Seven lines drawn within +-line_scale, the bound `turn` gives over them,
// and runs along each from two starts drawn within +-start_scale, at steps of
// none, a hair, a little and a lot.
template <class Turn, class PointAt>
void expect_random_runs_within_bound(std::mt19937_64& rng, const Surface& s, Turn turn, double line_scale,
                                     double start_scale, PointAt&& point_at, int trial)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> lines;
    for (int k = 0; k < 7; ++k) lines.push_back(line_scale * unit(rng));
    const auto bound = turn(s, lines);
    ASSERT_TRUE(bound.has_value()) << surface_kind_name(s);
    const double t1 = start_scale * unit(rng), t2 = start_scale * unit(rng);
    const double steps[] = {0.0, 1e-6 * unit(rng), 0.3 * unit(rng), 3.0 * unit(rng)};
    expect_runs_within_bound(*bound, lines, t1, t2, steps, point_at,
                             std::string(surface_kind_name(s)) + " trial " + std::to_string(trial));
}

TEST(AngleTurnBound, RunsOfPointsAreOneFigureTurned)
{
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double skews[] = {0.0, 1e-12, 1e-7, 1e-3};
    for (int trial = 0; trial < 400; ++trial) {
        const Frame f = random_frame(rng, skews[trial % 4]);
        const double r = std::pow(10.0, 2.0 * unit(rng));
        const double angle = 0.7 * unit(rng), minor = r * unit(rng);
        const Surface kinds[] = {Surface{Surface::Cylinder{f, r}}, Surface{Surface::Cone{f, r, angle}},
                                 Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, 3.0 * r, minor}}};
        for (const Surface& s : kinds) {
            expect_random_runs_within_bound(rng, s, analytic_u_turn, 3.0, 20.0,
                                            [&](double v, double u) { return evaluate_surface_point(s, u, v); },
                                            trial);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
    }
}

// The lines of fixed u of a sphere or torus turn rigidly with v, each about
// an axis of its own: two runs along one line at the same steps of v from
// different starts have the same distances.
TEST(AngleTurnBound, LinesOfFixedUTurnRigidlyWithV)
{
    std::mt19937_64 rng(20261223);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double skews[] = {0.0, 1e-12, 1e-7, 1e-3};
    for (int trial = 0; trial < 400; ++trial) {
        // Half the frames skewed in y, half in z alone.
        const bool skew_z = trial % 8 >= 4;
        Frame f = random_frame(rng, skew_z ? 0.0 : skews[trial % 4]);
        if (skew_z) f.z_axis = f.z_axis + f.x_axis * skews[trial % 4];
        const double r = std::pow(10.0, 2.0 * unit(rng));
        const Surface kinds[] = {Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, 3.0 * r, r * unit(rng)}}};
        for (const Surface& s : kinds) {
            expect_random_runs_within_bound(rng, s, analytic_v_turn, 20.0, 3.0,
                                            [&](double u, double v) { return evaluate_surface_point(s, u, v); },
                                            trial);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
    }
    const std::vector<double> us{0.0, 1.0};
    EXPECT_FALSE(analytic_v_turn(Surface{Surface::Cylinder{Frame{}, 1.0}}, us));
    EXPECT_FALSE(analytic_v_turn(Surface{Surface::Cone{Frame{}, 1.0, 0.3}}, us));
    EXPECT_FALSE(analytic_v_turn(Surface{Surface::Sphere{Frame{}, 1.0}}, std::vector<double>{0.0, std::nan("")}));
    Frame flat;
    flat.y_axis = {2.0, 0.0, 0.0};
    EXPECT_FALSE(analytic_v_turn(Surface{Surface::Torus{flat, 3.0, 1.0}}, us));
}

// Grids of every spacing, from steps where rounding is all the twist there
// is (a cylinder's cells are flat but for it) to steps of a radian and more:
// every cell's (a + d) - (b + c), summed as the flatness test sums it, stays
// within the bound.
TEST(AngleTurnBound, GridTwistBoundHoldsForEveryCell)
{
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double skews[] = {0.0, 1e-12, 1e-7, 1e-3};
    const auto list = [&](double middle, double scale) {
        std::vector<double> out{middle + scale * unit(rng)};
        const std::size_t n = 2 + rng() % 6;
        const double step = std::pow(10.0, -6.0 + 6.5 * std::fabs(unit(rng)));
        while (out.size() < n) out.push_back(out.back() + step * (0.2 + std::fabs(unit(rng))));
        return out;
    };
    double tightest = 0.0;
    for (int trial = 0; trial < 400; ++trial) {
        const Frame f = random_frame(rng, skews[trial % 4]);
        const double r = std::pow(10.0, 2.0 * unit(rng));
        const double angle = 0.7 * unit(rng), minor = r * unit(rng);
        const Surface kinds[] = {Surface{Surface::Cylinder{f, r}}, Surface{Surface::Cone{f, r, angle}},
                                 Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, 3.0 * r, minor}}};
        for (const Surface& s : kinds) {
            const std::vector<double> us = list(0.0, 20.0), vs = list(0.0, 3.0);
            const auto bound = analytic_grid_twist_bound(s, us, vs);
            ASSERT_TRUE(bound.has_value()) << surface_kind_name(s);
            for (std::size_t i = 0; i + 1 < us.size(); ++i) {
                for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
                    const Vec3 a = evaluate_surface_point(s, us[i], vs[j]);
                    const Vec3 b = evaluate_surface_point(s, us[i], vs[j + 1]);
                    const Vec3 c = evaluate_surface_point(s, us[i + 1], vs[j]);
                    const Vec3 d = evaluate_surface_point(s, us[i + 1], vs[j + 1]);
                    const double twist = length((a + d) - (b + c));
                    ASSERT_LE(twist, *bound) << surface_kind_name(s) << " trial " << trial;
                    tightest = std::max(tightest, twist / *bound);
                }
            }
        }
    }
    // Not so loose that it would never let a grid go unmeasured.
    EXPECT_GT(tightest, 0.25);
}

TEST(AngleTurnBound, NoTwistBoundForOtherKindsOrValuesNotFinite)
{
    const std::vector<double> values{0.0, 0.5, 1.0};
    const std::vector<double> infinite{0.0, std::numeric_limits<double>::infinity()};
    const Surface torus{Surface::Torus{Frame{}, 3.0, 1.0}};
    EXPECT_FALSE(analytic_grid_twist_bound(Surface{Surface::Plane{Frame{}}}, values, values));
    EXPECT_FALSE(analytic_grid_twist_bound(torus, infinite, values));
    EXPECT_FALSE(analytic_grid_twist_bound(torus, values, infinite));
    EXPECT_TRUE(analytic_grid_twist_bound(torus, values, values));
    Frame far;
    far.origin = {std::numeric_limits<double>::infinity(), 0.0, 0.0};
    EXPECT_FALSE(analytic_grid_twist_bound(Surface{Surface::Sphere{far, 1.0}}, values, values));
}

TEST(AngleTurnBound, NoneWhereTheLinesDoNotTurn)
{
    const std::vector<double> vs{0.0, 1.0};
    EXPECT_FALSE(analytic_u_turn(Surface{Surface::Plane{Frame{}}}, vs));
    Frame flat;
    flat.y_axis = {2.0, 0.0, 0.0};  // along x: no plane to turn in
    EXPECT_FALSE(analytic_u_turn(Surface{Surface::Cylinder{flat, 1.0}}, vs));
    Frame none;
    none.x_axis = {0.0, 0.0, 0.0};
    EXPECT_FALSE(analytic_u_turn(Surface{Surface::Torus{none, 3.0, 1.0}}, vs));
    const std::vector<double> infinite{0.0, std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(analytic_u_turn(Surface{Surface::Cone{Frame{}, 1.0, 0.3}}, infinite));
    EXPECT_TRUE(analytic_u_turn(Surface{Surface::Cone{Frame{}, 1.0, 0.3}}, vs));
}

}  // namespace
}  // namespace morvalden
