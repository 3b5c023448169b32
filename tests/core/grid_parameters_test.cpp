/*
 * Checks how the parameter ranges of a NURBS surface are cut into sampling values, by halving
 * intervals until their chords are short and flat enough. Fixed surfaces pin down ends, knots, bad
 * knot vectors and the output cap. Random surfaces are then refined both by the library and by a
 * plain recursive halving, and the two lists must agree exactly. A last table covers the choice of
 * isocurve parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/nurbs/grid_parameters.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// Control points run along v first: the second, {0, side, 0}, is one step in v, so u maps to x and
// v to y.
NurbsSurface flat_square(double side)
{
    return nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, side, 0}, {side, 0, 0}, {side, side, 0}}, std::nullopt,
                             {0, 0, 1, 1}, {0, 0, 1, 1});
}

// Sixteenths, like the midpoints reached by halving 0 to 1 four times, are exact in binary, so
// whole lists can be compared with ==.
std::vector<double> sixteenths()
{
    std::vector<double> out;
    for (int k = 0; k <= 16; ++k) out.push_back(k / 16.0);
    return out;
}

TEST(NurbsSurfaceGridParameters, FlatSquareIsCutByTheEdgeLimitAlone)
{
    for (const float quality : {0.0f, 0.5f, 1.0f}) {
        // Sides of 1 and 1000 must give the same 17 values, so the edge limit has to grow with the
        // surface.
        for (const double side : {1.0, 1000.0}) {
            const auto [u, v] = nurbs_surface_grid_parameters(flat_square(side), quality);
            EXPECT_EQ(u, sixteenths());
            EXPECT_EQ(v, sixteenths());
        }
    }
}

TEST(NurbsSurfaceGridParameters, KeepsInteriorKnotsAndSplitsOnlyInside)
{
    // Degree 1 in u with kinks at 0.25 and 0.5: a bent strip.
    const NurbsSurface bent = nurbs_surface_new(
        1, 1, 4, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0.5}, {1, 1, 0.5}, {2, 0, 0}, {2, 1, 0}, {4, 0, 1}, {4, 1, 1}},
        std::nullopt, {0, 0, 0.25, 0.5, 1, 1}, {0, 0, 1, 1});
    const auto [u, v] = nurbs_surface_grid_parameters(bent, 0.5f);
    ASSERT_GE(u.size(), 4u);
    EXPECT_EQ(u.front(), 0.0);
    EXPECT_EQ(u.back(), 1.0);
    EXPECT_NE(std::find(u.begin(), u.end(), 0.25), u.end());
    EXPECT_NE(std::find(u.begin(), u.end(), 0.5), u.end());
    EXPECT_TRUE(std::is_sorted(u.begin(), u.end()));
    // A knot ends one interval and starts the next; it must still be listed once.
    EXPECT_EQ(std::adjacent_find(u.begin(), u.end()), u.end());

    // Coinciding domain ends leave one value.
    NurbsSurface collapsed = flat_square(1);
    // With degree 1 and two control points the domain runs from knots_u[1] to knots_u[2], here 0.5
    // to 0.5.
    collapsed.knots_u = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(nurbs_surface_grid_parameters(collapsed, 0.5f).first, std::vector<double>{0.5});

    NurbsSurface short_knots = flat_square(1);
    // Degree 1 with two control points needs 2 + 1 + 1 = 4 knots.
    short_knots.knots_v = {0, 0};
    EXPECT_THROW(nurbs_surface_grid_parameters(short_knots, 0.5f), InternalError);
}

TEST(RefineNurbsIsoparameters, StopsAtTheOutputCap)
{
    // An edge limit far below the surface size wants to split 2^16 times; no
    // split starts past 2000 values, and those under way add at most one
    // midpoint per level.
    const NurbsSurface square = flat_square(1);
    std::vector<double> out;
    refine_nurbs_isoparameters_v(square, std::vector<double>{0, 1}, 0, out, 0, 1, 1e-12, 1.0);
    EXPECT_GE(out.size(), 2000u);
    EXPECT_LE(out.size(), 2000u + 16u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

// Plain halving with every point evaluated afresh: the lists the refinement,
// which keeps the points of interval ends, must give.
void halve_afresh(const NurbsSurface& s, bool along_u, std::span<const double> across, int depth,
                  std::vector<double>& out, double a, double b, double edge_limit, double tolerance)
{
    // Starting from depth 0 this allows 16 levels of splits. The cap is tested only on entry, so a
    // caller already past it still adds its midpoint.
    if (depth > 15 || out.size() >= 2000) return;
    const double m = (a + b) * 0.5;
    bool split = false;
    // One line across that is too long or too bent splits the interval for all of them, which
    // keeps the grid rectangular.
    for (const double c : across) {
        const auto at = [&](double t) { return along_u ? evaluate_nurbs_surface(s, t, c) : evaluate_nurbs_surface(s, c, t); };
        const Vec3 pa = at(a), pb = at(b), pm = at(m);
        // The second test measures how far the surface point at m lies from the middle of the
        // chord.
        if (length(pb - pa) > edge_limit || length(pm - (pa + pb) * 0.5) > tolerance) {
            split = true;
            break;
        }
    }
    if (!split) return;
    halve_afresh(s, along_u, across, depth + 1, out, a, m, edge_limit, tolerance);
    // Adding m between the two halves keeps the list ascending. The ends a and b are left to the
    // caller.
    out.push_back(m);
    halve_afresh(s, along_u, across, depth + 1, out, m, b, edge_limit, tolerance);
}

TEST(RefineNurbsIsoparameters, GivesTheListsOfFreshEvaluation)
{
    RandomNurbs random(17);
    for (std::uint64_t p = 1; p <= 4; ++p) {
        for (int trial = 0; trial < 6; ++trial) {
            const NurbsSurface s = random.surface(p, 1 + (p + trial) % 4, trial % 2 == 0, trial % 3 != 0);
            // The domain starts at knots[degree] and ends at knots[count]; without clamping, the
            // outer knots lie beyond it.
            const double u0 = s.knots_u[s.degree_u], u1 = s.knots_u[s.count_u];
            const double v0 = s.knots_v[s.degree_v], v1 = s.knots_v[s.count_v];
            std::array<double, 7> su{}, sv{};
            for (int k = 0; k <= 6; ++k) {
                su[k] = u0 + k * (u1 - u0) / 6;
                sv[k] = v0 + k * (v1 - v0) / 6;
            }
            const double tolerance = trial < 3 ? 1e-3 : 1e-5;
            // A limit of 1e9 leaves the tolerance alone to decide the splits.
            const double edge_limit = trial % 2 == 0 ? 0.2 : 1e9;
            // Depth 9 leaves seven levels, at most 127 midpoints; -2 allows 18 levels, two more
            // than 0 does.
            for (const int depth : {0, 9, -2}) {
                const std::string what = "degree " + std::to_string(p) + ", trial " + std::to_string(trial) +
                                         ", depth " + std::to_string(depth);
                std::vector<double> fast, plain;
                refine_nurbs_isoparameters_u(s, sv, depth, fast, u0, u1, edge_limit, tolerance);
                halve_afresh(s, true, sv, depth, plain, u0, u1, edge_limit, tolerance);
                EXPECT_EQ(fast, plain) << "along u, " << what;
                // Both functions append and count what is already in the list towards the cap, so
                // each direction starts empty.
                fast.clear();
                plain.clear();
                refine_nurbs_isoparameters_v(s, su, depth, fast, v0, v1, edge_limit, tolerance);
                halve_afresh(s, false, su, depth, plain, v0, v1, edge_limit, tolerance);
                EXPECT_EQ(fast, plain) << "along v, " << what;
            }
            // The whole lists: intervals between the knots and ends, one after another.
            const auto [u, v] = nurbs_surface_grid_parameters_within(s, tolerance, edge_limit);
            std::vector<double> starts{u0};
            for (const double k : nurbs_surface_interior_knots(s).first) starts.push_back(k);
            starts.push_back(u1);
            std::vector<double> plain{starts.front()};
            for (std::size_t i = 1; i < starts.size(); ++i) {
                // Depth restarts at 0 for each knot interval, but the cap counts the whole list
                // gathered so far.
                halve_afresh(s, true, sv, 0, plain, starts[i - 1], starts[i], edge_limit, tolerance);
                plain.push_back(starts[i]);
            }
            EXPECT_EQ(u, plain) << "list along u, degree " << p << ", trial " << trial;
        }
    }
}

TEST(IsocurveParameters, Table)
{
    // 2.0 lies outside 0 to 1 and is dropped.
    EXPECT_EQ(isocurve_parameters(std::vector<double>{0.1, 0.5, 2.0}, 0, 1), (std::vector<double>{0.1, 0.5}));
    // Without knots the range is cut at its quarters: 0 + 2 * 1/4 = 0.5, then 1 and 1.5.
    EXPECT_EQ(isocurve_parameters({}, 0, 2), (std::vector<double>{0.5, 1, 1.5}));
    // Knots at the ends do not count as interior, so the quarters are used again.
    EXPECT_EQ(isocurve_parameters(std::vector<double>{0.0, 2.0}, 0, 2), (std::vector<double>{0.5, 1, 1.5}));
}

}  // namespace
}  // namespace morvalden
