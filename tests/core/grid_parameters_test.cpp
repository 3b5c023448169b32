#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/nurbs/grid_parameters.h"

namespace morvalden {
namespace {

NurbsSurface flat_square(double side)
{
    return nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, side, 0}, {side, 0, 0}, {side, side, 0}}, std::nullopt,
                             {0, 0, 1, 1}, {0, 0, 1, 1});
}

std::vector<double> sixteenths()
{
    std::vector<double> out;
    for (int k = 0; k <= 16; ++k) out.push_back(k / 16.0);
    return out;
}

TEST(NurbsSurfaceGridParameters, FlatSquareIsCutByTheEdgeLimitAlone)
{
    for (const float quality : {0.0f, 0.5f, 1.0f}) {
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
    EXPECT_EQ(std::adjacent_find(u.begin(), u.end()), u.end());

    // Coinciding domain ends leave one value.
    NurbsSurface collapsed = flat_square(1);
    collapsed.knots_u = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(nurbs_surface_grid_parameters(collapsed, 0.5f).first, std::vector<double>{0.5});

    NurbsSurface short_knots = flat_square(1);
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

TEST(IsocurveParameters, Table)
{
    EXPECT_EQ(isocurve_parameters(std::vector<double>{0.1, 0.5, 2.0}, 0, 1), (std::vector<double>{0.1, 0.5}));
    EXPECT_EQ(isocurve_parameters({}, 0, 2), (std::vector<double>{0.5, 1, 1.5}));
    EXPECT_EQ(isocurve_parameters(std::vector<double>{0.0, 2.0}, 0, 2), (std::vector<double>{0.5, 1, 1.5}));
}

}  // namespace
}  // namespace morvalden
