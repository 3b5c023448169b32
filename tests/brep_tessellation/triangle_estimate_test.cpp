#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "brep_tessellation/grid/triangle_estimate.h"
#include "support/fake_trim_loop_source.h"
#include "support/fake_uv_surface.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::FakeTrimLoopSource;
using test::FakeUvSurface;

constexpr double kPi = 3.14159265358979323846;

// Samples along the straight sides of a (u, v) polygon on the surface, `per_side`
// per side, starting at each corner.
std::vector<TrimSample> polygon_samples(const UvSurface& s, const std::vector<Vec2>& corners, int per_side)
{
    std::vector<TrimSample> out;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Vec2 a = corners[k], b = corners[(k + 1) % corners.size()];
        for (int i = 0; i < per_side; ++i) {
            const Vec2 p = a + (b - a) * (static_cast<double>(i) / per_side);
            out.push_back({p, s.point(p.x, p.y)});
        }
    }
    return out;
}

// One face with one loop of one source.
struct OneFace {
    FakeTrimLoopSource source;
    const TrimLoopSource* loop[1]{&source};
    PreparedFace face;

    OneFace(const UvSurface& surface, std::vector<TrimSample> samples) : source(std::move(samples))
    {
        face.surface = &surface;
        face.loops.push_back({loop, false});
    }
    std::uint64_t estimate(double t = 0.01, double l = 0.0) const
    {
        return estimate_face_grid_triangles(std::span<const PreparedFace>(&face, 1), t, l);
    }
};

TEST(TriangleEstimate, FlatFacesCountTheirCorners)
{
    const FakeUvSurface plane = test::scaled_plane(2.0, 3.0);
    struct Case {
        const char* name;
        std::vector<TrimSample> samples;
        std::uint64_t want;
    };
    const std::vector<Case> cases{
        {"rectangle, corners only where it turns", polygon_samples(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5), 4},
        {"triangle", polygon_samples(plane, {{0, 0}, {1, 0}, {0, 1}}, 3), 3},
        {"collinear samples still count three", polygon_samples(plane, {{0, 0}, {1, 0}}, 4), 3},
        {"two samples", polygon_samples(plane, {{0, 0}}, 2), 2},
        {"one sample", polygon_samples(plane, {{0, 0}}, 1), 1},
        {"no sample", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OneFace(plane, c.samples).estimate(), c.want);
    }
    // A curved surface without samples counts 1 as well.
    EXPECT_EQ(OneFace(test::angle_height_cylinder(1.0), {}).estimate(), 1u);
}

TEST(TriangleEstimate, FlatnessLooksAtTheWholeDomain)
{
    // A cylinder whose domain is a whole turn; the strip covers 0.01 rad of it.
    FakeUvSurface cylinder = test::angle_height_cylinder(1.0);
    cylinder.surface_domain = {-kPi, kPi, 0.0, 1.0};
    const OneFace strip(cylinder, polygon_samples(cylinder, {{0, 0}, {0.01, 0}, {0.01, 1}, {0, 1}}, 1));
    // Curved: no refinement on the nearly flat strip, so each box list is the
    // uniform 13 values, G = 0.6 x 11 x 11 = 72, B = 4: 2 (G + B).
    EXPECT_EQ(strip.estimate(), 152u);

    // The same strip on a domain of 0.02 rad is flat within 2.1 degrees.
    FakeUvSurface narrow = cylinder;
    narrow.surface_domain = {0.0, 0.02, 0.0, 1.0};
    EXPECT_EQ(OneFace(narrow, polygon_samples(narrow, {{0, 0}, {0.01, 0}, {0.01, 1}, {0, 1}}, 1)).estimate(), 4u);

    // A box of zero width across u: one value there, G = 0, 2 B.
    const OneFace line(cylinder, polygon_samples(cylinder, {{0.5, 0}, {0.5, 0.5}, {0.5, 1}}, 1));
    EXPECT_EQ(line.estimate(), 6u);
}

TEST(TriangleEstimate, DomainGridFollowsToleranceAndEdgeLimit)
{
    FakeUvSurface cylinder = test::angle_height_cylinder(1.0);
    cylinder.surface_domain = {-kPi, kPi, 0.0, 10.0};
    cylinder.grid = true;
    const OneFace face(cylinder, polygon_samples(cylinder, {{-1, 0}, {1, 0}, {1, 10}, {-1, 10}}, 2));
    const std::uint64_t coarse = face.estimate(0.1, 0.0);
    EXPECT_GT(face.estimate(0.001, 0.0), coarse);  // finer chords, more u lines
    EXPECT_GT(face.estimate(0.1, 0.5), coarse);    // an edge limit splits the long v direction
    EXPECT_EQ(face.estimate(0.1, -1.0), coarse);   // no limit either way
    EXPECT_EQ(face.estimate(0.1, std::nan("")), coarse);
}

TEST(TriangleEstimate, BrepFacesAreSummedAndUnusableFacesSkipped)
{
    TrimmedBrep box = test::box_trim_brep(test::TrimKind::polylines);
    // Each coedge hands out both its ends, so every corner comes twice and the
    // zero-length step beside it hides the turn: each flat face counts the
    // minimum of 3.
    EXPECT_EQ(estimate_brep_triangle_count(box, 0.01, 0.0), 18u);
    box.faces[2].surface.reset();
    box.faces[4].surface = box.surfaces.size();
    EXPECT_EQ(estimate_brep_triangle_count(box, 0.01, 0.0), 12u);
    EXPECT_EQ(estimate_brep_triangle_count(TrimmedBrep{}, 0.01, 0.0), 0u);
}

}  // namespace
}  // namespace morvalden
