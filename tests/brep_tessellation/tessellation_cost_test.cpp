#include <gtest/gtest.h>

#include <cmath>

#include "brep_tessellation/tessellation_cost.h"
#include "support/brep_fixtures.h"
#include "support/closed_face_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using namespace test;

TEST(TessellationCost, RanksSurfaceKindsAndFaceCounts)
{
    EXPECT_EQ(tessellation_cost(TrimmedBrep{}), 0.0);

    const double plane = tessellation_cost(whole_surface_brep(Surface{Surface::Plane{Frame{}}}));
    const double cylinder = tessellation_cost(whole_surface_brep(Surface{Surface::Cylinder{Frame{}, 1.0}}));
    const double sphere = tessellation_cost(whole_surface_brep(standard_sphere(1.0)));
    EXPECT_GT(plane, 0.0);
    EXPECT_LT(plane, cylinder);
    EXPECT_LT(cylinder, sphere);

    // More faces, and more coedges on them, cost more.
    EXPECT_LT(tessellation_cost(stacked_bands_brep(TrimKind::polylines, 2)),
              tessellation_cost(stacked_bands_brep(TrimKind::polylines, 5)));
    EXPECT_GT(tessellation_cost(box_brep()), 6.0 * plane);

    // The faces' weights add up to the B-rep's; a face past the end weighs nothing.
    const TrimmedBrep bands = stacked_bands_brep(TrimKind::polylines, 3);
    double sum = 0.0;
    for (std::uint64_t f = 0; f < bands.faces.size(); ++f) sum += face_tessellation_cost(bands, f);
    EXPECT_EQ(sum, tessellation_cost(bands));
    EXPECT_EQ(face_tessellation_cost(bands, bands.faces.size()), 0.0);

    // A face whose surface index points nowhere still counts, finitely.
    TrimmedBrep dangling;
    dangling.faces.push_back({7, {3}, false});
    const double cost = tessellation_cost(dangling);
    EXPECT_TRUE(std::isfinite(cost));
    EXPECT_GT(cost, 0.0);
}

}  // namespace
}  // namespace morvalden
