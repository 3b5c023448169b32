/*
 * Checks the mesher for extrusion records and the steps it is built on. A record's loops are first
 * oriented and cleaned, then outlined and sampled into wall grids, and the surface evaluator
 * supplies points and normals. The tests first judge finished meshes by closure, winding and
 * volume, with an external STL checker where it is installed. After that they take the stages one
 * at a time: the shared grid budget, the surface, the loop preparation, and the samplers and
 * trimmed face mesher used for single faces.
 */
#include "extrusion/extrusion_mesher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>

#include "brep_tessellation/face/extrusion_face_mesher.h"
#include "core/bounds.h"
#include "core/error.h"
#include "extrusion/extrusion_surface.h"
#include "extrusion/profile_loops.h"
#include "mesh_export/byte_sink.h"
#include "stl/stl_writer.h"
#include "support/expect_geometry.h"
#include "support/external_tool.h"
#include "support/extrusion_fixtures.h"
#include "support/solid_checks.h"
#include "uv_meshing/grid/parameter_density.h"

namespace morvalden {
namespace {

using fixtures::circle_profile;
using fixtures::square_profile;
using fixtures::straight_extrusion;
constexpr double kPi = std::numbers::pi;

// Every triangle's winding agrees with the normals of its corners.
bool windings_follow_normals(const TriangleMesh& m)
{
    // Compares each triangle's geometric normal, the cross product of two edges, with the sum of
    // its three corner normals. A triangle without area gives a zero product and passes, since
    // just a negative one counts as a contradiction.
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const auto [a, b, c] = triangle_corner_positions(m, t);
        const Vec3 n = m.normals[m.indices[3 * t]] + m.normals[m.indices[3 * t + 1]] + m.normals[m.indices[3 * t + 2]];
        if (dot(cross(b - a, c - a), n) < 0.0) return false;
    }
    return true;
}

// A shape with its volume known by formula. The tolerance is relative: it is multiplied by the
// volume when compared.
struct Solid {
    const char* name;
    ExtrusionSolid record;
    double volume;
    double tolerance;
};

std::vector<Solid> solids()
{
    const double circle_area = kPi * 4.0;
    ExtrusionSolid tilted = straight_extrusion(square_profile(2), 3);
    // The sweep vector is in world space and is not turned by the placement. It has to be set to
    // +y by hand to stay perpendicular to the rotated profile.
    tilted.placement = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};  // right-handed, the sweep along +y
    tilted.vector = {0, 3, 0};
    // Volumes by hand: the prisms are 2 * 2 * 3 = 12, the holed square (16 - 4) * 1 = 12, the
    // round hole (36 - pi) * 2, and the D half a unit disc times 2, so pi. Flat shapes must match
    // to rounding; round ones get 1.5 percent for their facets. The downward and clockwise prisms
    // must come out with the same positive volume.
    return {
        {"prism", straight_extrusion(square_profile(2), 3), 12.0, 1e-12},
        {"prism against z", straight_extrusion(square_profile(2), -3), 12.0, 1e-12},
        {"clockwise prism", straight_extrusion(reversed_profile(square_profile(2)), 3), 12.0, 1e-12},
        {"placed prism", tilted, 12.0, 1e-12},
        {"cylinder", straight_extrusion(circle_profile(2), 5), circle_area * 5, 1.5e-2},
        {"holed square", straight_extrusion(square_profile(4), 1, {square_profile(2, 1, 1)}), 12.0, 1e-12},
        {"square with a round hole", straight_extrusion(square_profile(6, -3, -3), 2, {circle_profile(1)}), 72.0 - 2 * kPi, 1.5e-2},
        {"D shape", straight_extrusion(fixtures::d_profile(1), 2), kPi, 1.5e-2},
    };
}

TEST(ExtrusionMesher, SolidsAreClosedOutwardAndWelded)
{
    for (const Solid& s : solids()) {
        SCOPED_TRACE(s.name);
        const TriangleMesh m = mesh_extrusion(s.record, 0.5f);
        // Winding and normals are compared with each other here; the signed volume below is what
        // tells that both point outwards.
        EXPECT_TRUE(windings_follow_normals(m));
        EXPECT_FALSE(m.has_uvs);
        EXPECT_TRUE(m.uvs.empty() && m.colors.empty());
        // Bit-identical positions only: walls and caps meet exactly.
        const test::SolidCheck check = test::check_solid(m, 0.0);
        EXPECT_TRUE(check.closed()) << check.boundary_edges << " open, " << check.unbalanced_edges << " unbalanced";
        EXPECT_NEAR(check.volume, s.volume, s.tolerance * s.volume);
    }
}

TEST(ExtrusionMesher, SharpEdgesKeepAVertexOnEachSide)
{
    const TriangleMesh prism = mesh_extrusion(straight_extrusion(square_profile(1), 1), 0.5f);
    // Four walls and two caps of four corners each, nothing shared.
    EXPECT_EQ(prism.positions.size(), 24u);
    EXPECT_EQ(prism.triangle_count(), 12u);
    // The cap normals must be exactly vertical, four corners each. Averaging them with wall
    // normals at a shared vertex would tilt them, and the counts would drop.
    std::size_t down = 0, up = 0;
    for (const Vec3& n : prism.normals) {
        down += n == Vec3{0, 0, -1};
        up += n == Vec3{0, 0, 1};
    }
    EXPECT_EQ(down, 4u);
    EXPECT_EQ(up, 4u);
    // Open at both ends without caps.
    ExtrusionSolid tube = straight_extrusion(square_profile(1), 1);
    // Without caps the four edges of each open end have one triangle instead of two: 4 + 4 = 8
    // boundary edges.
    tube.cap_start = tube.cap_end = false;
    EXPECT_EQ(test::check_solid(mesh_extrusion(tube, 0.5f), 0.0).boundary_edges, 8u);
    // The circle's wall is smooth: its vertices are shared around it.
    const TriangleMesh cylinder = mesh_extrusion(straight_extrusion(circle_profile(1), 1), 0.5f);
    const test::SolidCheck smooth = test::check_solid(cylinder, 0.0);
    EXPECT_TRUE(smooth.closed());
}

// An empty profile, a sweep of zero length and a NaN control point each give an empty mesh instead
// of an error. A NaN in the sweep vector is treated differently and still yields positions.
TEST(ExtrusionMesher, UnusableRecordsGiveNothing)
{
    EXPECT_TRUE(mesh_extrusion(straight_extrusion({}), 0.5f).positions.empty());
    EXPECT_TRUE(mesh_extrusion(straight_extrusion(square_profile(), 0), 0.5f).positions.empty());
    ExtrusionSolid nan_vector = straight_extrusion(square_profile());
    nan_vector.vector.z = std::nan("");
    EXPECT_FALSE(mesh_extrusion(nan_vector, 0.5f).positions.empty());
    CubicProfile broken = square_profile();
    broken[0].p1.y = std::nan("");
    EXPECT_TRUE(mesh_extrusion(straight_extrusion(broken), 0.5f).positions.empty());
}

TEST(ExtrusionMesher, AdmeshFindsNothingToFix)
{
    using namespace testing_tools;
    // The program is optional, so its absence skips the test instead of failing it.
    if (!tool_on_path("admesh")) GTEST_SKIP() << "admesh is not installed; scripts/setup installs it";
    ScratchDir dir("extrusion-stl");
    for (const Solid& s : solids()) {
        const TriangleMesh m = mesh_extrusion(s.record, 0.5f);
        MemorySink sink;
        ASSERT_FALSE(write_stl(StlWriter{}, m, sink).has_value());
        const std::string path = dir.file("solid.stl");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before admesh opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<std::streamsize>(sink.bytes.size()));
        const ToolRun run = run_tool("admesh " + shell_quote(path));
        SCOPED_TRACE(std::string(s.name) + "\n" + run.output);
        // Finds the number printed after a label, with or without a colon. A missing label gives
        // -1, which matches none of the expected values, so a changed report format fails the test
        // instead of passing unnoticed.
        const auto number = [&](const std::string& label) {
            std::smatch match;
            return std::regex_search(run.output, match, std::regex(label + R"(\s*:?\s*(\d+))")) ? std::stoll(match[1]) : -1;
        };
        EXPECT_EQ(number("Backwards edges"), 0);
        EXPECT_EQ(number("Edges fixed"), 0);
        EXPECT_EQ(number("Facets reversed"), 0);
        EXPECT_EQ(number("Number of parts"), 1);
    }
}

TEST(ExtrusionMesher, WallsOfOneRecordShareOneGridBudget)
{
    // Every side of a star of 100 points is a wall of its own. With a
    // height step of 0.01, a sweep of 1e5 asks each for 2000 rows, 800000
    // points in all, where a face grid gets about 500000.
    CubicProfile polygon;
    constexpr int kSides = 200;
    // Odd corners are pulled in to radius 0.6, so neighbouring sides are never in line and cannot
    // be merged into one wall. Corner 200 completes the turn and lands on corner 0, up to
    // rounding.
    const auto corner = [&](int i) {
        const double a = 2 * kPi * i / kSides, r = i % 2 == 0 ? 1.0 : 0.6;
        return Vec3{r * std::cos(a), r * std::sin(a), 0};
    };
    for (int i = 0; i < kSides; ++i) polygon.push_back(straight_cubic_segment(corner(i), corner(i + 1)));
    for (const double height : {1.0, 1e5}) {
        const ExtrusionSolid record = straight_extrusion(polygon, height);
        // The height step is passed in as 0.01 rather than computed, since flat walls would not
        // ask for rows of their own.
        const std::vector<ExtrusionWall> walls = plan_extrusion_walls(record, prepare_profile_loops(record), 0.01, 0.5f);
        ASSERT_EQ(walls.size(), std::size_t{kSides}) << height;
        std::uint64_t points = 0;
        // The cap applies to the sum over the walls, not to each one. At two columns a wall, the
        // short sweep needs 200 * 2 * 101 = 40400 points and stays below it.
        for (const ExtrusionWall& w : walls) {
            points += std::uint64_t{w.grid.u.size()} * w.grid.v.size();
            // Thinned by one factor, neighbouring walls still meet at the same heights.
            EXPECT_EQ(w.grid.v, walls[0].grid.v) << height;
            EXPECT_GE(w.grid.u.size(), 2u);
        }
        EXPECT_LE(points, kGridPointCap) << height;
        // Rows every 0.01 for the short sweep; the long one thinned, not cut to nothing.
        EXPECT_GE(walls[0].grid.v.size(), height > 1.0 ? 1000u : 101u) << height;
    }
}

TEST(ExtrusionSurface, DomainWrapAndClamp)
{
    ExtrusionSolid r = straight_extrusion(circle_profile(1), 2);
    const ExtrusionSurface closed(circle_profile(1), r, true);
    // One unit of u per profile segment, so a circle of four segments runs from 0 to 4, and u
    // wraps with that period. The surface is closed in u but not in v, which runs along the sweep.
    EXPECT_EQ(closed.domain().u1, 4.0);
    EXPECT_EQ(closed.closed_uv(), std::make_pair(true, false));
    for (const double u : {0.3, 1.7, 3.2}) {
        expect_near(closed.point(u + 4, 0.5), closed.point(u, 0.5), 1e-15);
        expect_near(closed.point(u - 4, 0.5), closed.point(u, 0.5), 1e-15);
    }
    // Three segments remain, so u runs from 0 to 3. An open profile clamps instead of wrapping: -1
    // reads as 0 and 8 as 3.
    CubicProfile arc = circle_profile(1);
    arc.pop_back();
    const ExtrusionSurface open(arc, r, false);
    EXPECT_EQ(open.point(-1, 0.3), open.point(0, 0.3));
    EXPECT_EQ(open.point(8, 0.3), open.point(3, 0.3));
    expect_near(open.point(3, 0), Vec3{0, -1, 0}, 1e-15);  // the end of the last segment, not the start
    // Without twist or scale, going from v = 0 to v = 1 moves any profile point by exactly the
    // sweep vector.
    for (const double u : {0.0, 1.5}) {
        const Vec3 d = closed.point(u, 1) - closed.point(u, 0);
        expect_near(d, r.vector, 1e-15);
    }
    EXPECT_THROW(ExtrusionSurface({}, r, false).point(0, 0), InternalError);
}

TEST(ExtrusionSurface, TwistTurnsTheProfileAndNormalsPointOut)
{
    ExtrusionSolid r = straight_extrusion(square_profile(), 2);
    // Twist is in degrees and grows evenly with v: (1, 0) has turned 45 degrees at half height, z
    // = 1, and 90 degrees at the far end, z = 2.
    r.twist = 90;
    const ExtrusionSurface s({straight_cubic_segment({1, 0, 0}, {1, 1, 0})}, r, false);
    expect_near(s.point(0, 1), Vec3{0, 1, 2}, 1e-15);
    expect_near(s.point(0, 0.5), Vec3{std::cos(kPi / 4), std::sin(kPi / 4), 1}, 1e-15);
    // The outer wall of a counter-clockwise circle faces away from the axis,
    // also at the clamped ends of the domain.
    const ExtrusionSolid cylinder = straight_extrusion(circle_profile(1), 2);
    const ExtrusionSurface wall(circle_profile(1), cylinder, true);
    for (const double u : {0.0, 1.0, 2.5, 4.0}) {
        for (const double v : {0.0, 0.5, 1.0}) {
            const Vec3 p = wall.point(u, v), n = wall.normal(u, v);
            // The radius is 1, so (p.x, p.y, 0) is already a unit vector pointing away from the
            // axis, and the product is the cosine of the angle to it.
            EXPECT_GT(dot(n, Vec3{p.x, p.y, 0}), 0.99) << u << ' ' << v;
        }
    }
    // Exact equality between the corner of the domain and a point just inside it: 1e-5 of the
    // range in v and, with u running to 4, about 4e-5 in u.
    EXPECT_EQ(extrusion_surface_normal(wall, 0.0, 0.0), extrusion_surface_normal(wall, 4e-5 + 1e-9, 1e-5));
}

TEST(ProfileLoops, OrientationOutlinesAndSizes)
{
    // Both loops are given the wrong way round. Preparation turns the outer one counter-clockwise
    // and the hole clockwise, whatever their input direction.
    const ExtrusionSolid cw = straight_extrusion(reversed_profile(square_profile()), 1, {square_profile(0.5, 0.2, 0.2)});
    const PreparedLoops loops = prepare_profile_loops(cw);
    EXPECT_EQ(loops.outer, square_profile());
    EXPECT_EQ(loops.holes[0], reversed_profile(square_profile(0.5, 0.2, 0.2)));
    // The point (0.5, 0) lies in the middle of a straight side. Preparation merges the two halves,
    // leaving four segments.
    const std::vector<Vec2> five = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(prepare_profile_loops(straight_extrusion(polyline_to_cubic_profile(five))).outer.size(), 4u);

    // The size is the diagonal of the bounding box, sqrt(3) for a unit cube. With no profile there
    // is no box, and the result is infinity.
    EXPECT_NEAR(extrusion_size(straight_extrusion(square_profile())), std::sqrt(3.0), 1e-15);
    EXPECT_EQ(extrusion_size(straight_extrusion({})), std::numeric_limits<double>::infinity());

    const std::vector<ProfileOutline> square = profile_outlines(straight_extrusion(square_profile()), 0.5f);
    ASSERT_EQ(square.size(), 1u);
    // Unlike the edge polylines, a closed outline does not repeat its first point; the closed flag
    // carries that, so the square has four points and four corner flags.
    EXPECT_EQ(square[0].points.size(), 4u);
    EXPECT_EQ(square[0].corners, (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(square[0].closed);
    const ProfileOutline circle = profile_outlines(straight_extrusion(circle_profile(1)), 0.5f)[0];
    EXPECT_GT(circle.points.size(), 8u);
    EXPECT_EQ(std::count(circle.corners.begin(), circle.corners.end(), true), 0);
    EXPECT_NE(circle.points.front(), circle.points.back());
    // The ends of an open outline are not flagged as corners, and here the last point is kept,
    // because no wrap leads back to the first.
    CubicProfile arc = circle_profile(1);
    arc.pop_back();
    const ProfileOutline open = profile_outlines(straight_extrusion(arc), 0.5f)[0];
    EXPECT_FALSE(open.closed);
    EXPECT_FALSE(open.corners.front());
    EXPECT_FALSE(open.corners.back());
    expect_near(Vec3{open.points.back().x, open.points.back().y, 0}, Vec3{0, -1, 0}, 1e-12);

    const ExtrusionSolid polygon = straight_extrusion(square_profile());
    const PreparedLoops p = prepare_profile_loops(polygon);
    // Flat, untwisted walls need no intermediate rows, which is expressed as the largest double
    // instead of zero or infinity.
    EXPECT_EQ(wall_height_step(polygon, p.outer, p.holes, 0.5f), std::numeric_limits<double>::max());
    const ExtrusionSolid tall = straight_extrusion(circle_profile(10), 100);
    const PreparedLoops c = prepare_profile_loops(tall);
    // Of a height of 100, a step of at least 12.5 means no more than eight rows of quads, so a
    // tall cylinder is not cut into needlessly many.
    EXPECT_GE(wall_height_step(tall, c.outer, c.holes, 0.5f), 12.5);
}

TEST(ExtrusionFaceMesher, SamplersAndLists)
{
    const ExtrusionSolid r = straight_extrusion(square_profile(), 1);
    ExtrusionSolid twisted = r;
    twisted.twist = 45;
    twisted.scale_x = 2;
    const CubicProfile four = square_profile();
    // The cast gives both list elements the same pointer type; without it the list's type could
    // not be deduced. Straight sides are sampled at the segment joins alone, even when twist and
    // scale are set.
    for (const ExtrusionSolid* rec : {&r, static_cast<const ExtrusionSolid*>(&twisted)}) {
        const ExtrusionSurface s(four, *rec, true);
        EXPECT_EQ(sample_extrusion_profile_parameters(s, 1, 0.5f), (std::vector<double>{0, 1, 2, 3, 4}));
    }
    const ExtrusionSurface straight(four, r, true);
    // A step limit of 0 means no limit, leaving just the two ends. With 0.3 the height takes
    // ceil(1 / 0.3) = 4 equal steps, so five values. Twist and scale, below, ask for extra heights
    // by themselves.
    EXPECT_EQ(sample_extrusion_height_parameters(straight, 1, 0, 0.5f), (std::vector<double>{0, 1}));
    EXPECT_EQ(sample_extrusion_height_parameters(straight, 1, 0.3, 0.5f).size(), 5u);  // steps of 1/4
    const ExtrusionSurface turning(four, twisted, true);
    EXPECT_GT(sample_extrusion_height_parameters(turning, 1, 0, 0.5f).size(), 2u);
}

TEST(ExtrusionFaceMesher, RegionMeshOfAClosedWall)
{
    const ExtrusionSolid r = straight_extrusion(circle_profile(1), 1);
    const ExtrusionSurface s(circle_profile(1), r, true);
    const std::vector<double> us = sample_extrusion_profile_parameters(s, 2, 0.5f);
    const std::vector<double> vs = {0, 0.5, 1};
    // Walks the unrolled wall counter-clockwise in (u, v): along v = 0, up at u = 4, back along v
    // = 1 and down at u = 0. The two vertical sides are the same seam line in space but separate
    // in the loop.
    std::vector<Vec2> loop;
    for (std::size_t i = 0; i + 1 < us.size(); ++i) loop.push_back({us[i], 0});
    loop.push_back({4, 0});
    loop.push_back({4, 0.5});
    // Stops at index 1, since the point at u = 0 is added below; this also keeps the unsigned
    // index from passing zero.
    for (std::size_t i = us.size() - 1; i >= 1; --i) loop.push_back({us[i], 1});
    loop.push_back({0, 1});
    loop.push_back({0, 0.5});
    const TriangleMesh m = mesh_trimmed_extrusion_face(s, loop, us, vs);
    EXPECT_FALSE(m.has_uvs);
    EXPECT_TRUE(m.uvs.empty());
    ASSERT_EQ(m.normals.size(), m.positions.size());
    // The side points at v = 0.5 lie on straight lines and are dropped; the
    // grid line v = 0.5 comes back as interior points.
    double area = 0.0;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const auto [a, b, c] = triangle_corner_positions(m, t);
        area += 0.5 * length(cross(b - a, c - a));
    }
    // The unrolled wall is 2 pi long and 1 high. Facets cut slightly inside the circle, hence the
    // wide margin.
    EXPECT_NEAR(area, 2 * kPi, 0.05);
    // A loop of two points bounds no region and gives an empty mesh.
    EXPECT_TRUE(mesh_trimmed_extrusion_face(s, std::vector<Vec2>{{0, 0}, {1, 0}}, us, vs).positions.empty());
}

}  // namespace
}  // namespace morvalden
