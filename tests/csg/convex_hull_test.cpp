/*
 * Tests convex_hull on inputs that go from hand-made to random. The small sets have answers known
 * by reasoning: flat or collinear points give an empty mesh, a cube gives exact counts and a
 * volume. Two tests build the same random sets afresh; one holds each hull against its own input
 * points, the other against the vertex count and volume that the external qconvex program reports.
 */
#include "csg/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <set>

#include "core/number_text.h"
#include "support/external_tool.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

// Counts distinct positions by exact coordinates, so a corner stored several times counts once and
// a near-duplicate counts as a second vertex.
std::size_t vertex_count(const TriangleMesh& mesh)
{
    std::set<std::tuple<double, double, double>> seen;
    for (const Vec3& p : mesh.positions) seen.insert({p.x, p.y, p.z});
    return seen.size();
}

// The bits of i are x, y and z from the lowest up: i = 5, binary 101, gives (1, 0, 1).
std::vector<Vec3> cube_corners()
{
    std::vector<Vec3> out;
    for (int i = 0; i < 8; ++i) out.push_back({double(i & 1), double((i >> 1) & 1), double(i >> 2)});
    return out;
}

TEST(ConvexHull, DegenerateInputGivesAnEmptyMesh)
{
    // Six entries but only three distinct points, so the length of the list does not tell that
    // there is no solid.
    const std::vector<Vec3> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(convex_hull(three).positions.empty());
    const std::vector<Vec3> flat = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0.5, 0}};
    EXPECT_TRUE(convex_hull(flat).positions.empty());
    const std::vector<Vec3> line = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    EXPECT_TRUE(convex_hull(line).positions.empty());
    // Points spread over less than a unit keep the floor of the tolerance,
    // 1e-9, so a plane 1e-9 thick is flat.
    std::vector<Vec3> thin = {{0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0}, {0.2, 0.2, 0.9e-9}};
    EXPECT_TRUE(convex_hull(thin).positions.empty());
    thin.back().z = 2e-9;
    EXPECT_EQ(convex_hull(thin).triangle_count(), 4u);
}

TEST(ConvexHull, SimpleSets)
{
    std::vector<Vec3> twice = cube_corners();
    const std::vector<Vec3> corners = cube_corners();
    twice.insert(twice.end(), corners.begin(), corners.end());
    const TriangleMesh cube = convex_hull(twice);
    // Six square faces of two triangles each; the second copy of the corners must add none.
    EXPECT_EQ(cube.triangle_count(), 12u);
    EXPECT_TRUE(test::check_solid(cube).closed());
    EXPECT_NEAR(mesh_volume(cube), 1.0, 1e-15);

    // A point inside the tetrahedron of the other four is dropped.
    const std::vector<Vec3> tetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1, 0.1, 0.1}, {0, 0, 1}};
    const TriangleMesh t = convex_hull(tetra);
    EXPECT_EQ(t.triangle_count(), 4u);
    EXPECT_EQ(vertex_count(t), 4u);

    // A point just off a face, within the tolerance, is not added; a little farther, it is.
    std::vector<Vec3> bump = corners;
    bump.push_back({0.5, 0.5, 1 + 0.5e-9});
    EXPECT_EQ(vertex_count(convex_hull(bump)), 8u);
    bump.back().z = 1 + 1e-6;
    EXPECT_EQ(vertex_count(convex_hull(bump)), 9u);

    // Non-finite points take no part.
    std::vector<Vec3> odd = corners;
    odd.insert(odd.begin(), {std::nan(""), 0, 0});
    odd.push_back({0, std::numeric_limits<double>::infinity(), 0});
    EXPECT_EQ(convex_hull(odd).triangle_count(), 12u);
}

struct PointSet {
    const char* name;
    std::vector<Vec3> points;
};

// One generator with a fixed seed feeds all the sets in turn, so each run repeats them, and a
// change in the number of draws for one set changes those after it.
std::vector<PointSet> random_sets()
{
    std::mt19937_64 rng(25);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<PointSet> sets;
    PointSet ball{"ball", {}};
    while (ball.points.size() < 2000) {
        // Draws from the cube are kept only inside the unit ball, then scaled to radius 3 and
        // moved off the origin.
        const Vec3 p{u(rng), u(rng), u(rng)};
        if (length(p) <= 1.0) ball.points.push_back(p * 3.0 + Vec3{10, -4, 2});
    }
    sets.push_back(ball);
    PointSet sphere{"sphere", {}};
    while (sphere.points.size() < 2000) {
        // Dividing a normally distributed vector by its length gives an even spread of directions,
        // so up to rounding every point lies on the sphere of radius 50.
        const Vec3 p{g(rng), g(rng), g(rng)};
        sphere.points.push_back(p / length(p) * 50.0);
    }
    sets.push_back(sphere);
    PointSet duplicates{"duplicates", {}};
    // 2100 entries of 700 distinct points; the shuffle scatters the copies.
    for (int k = 0; k < 3; ++k) duplicates.points.insert(duplicates.points.end(), ball.points.begin(), ball.points.begin() + 700);
    std::shuffle(duplicates.points.begin(), duplicates.points.end(), rng);
    sets.push_back(duplicates);
    PointSet box{"box", {}};
    for (int i = 0; i < 1000; ++i) box.points.push_back({u(rng) * 5, u(rng), u(rng) * 0.01});
    sets.push_back(box);
    return sets;
}

TEST(ConvexHull, RandomSetsAreClosedAndHoldTheirPoints)
{
    for (const PointSet& set : random_sets()) {
        SCOPED_TRACE(set.name);
        const TriangleMesh hull = convex_hull(set.points);
        EXPECT_TRUE(test::check_solid(hull, 0.0).closed());
        // Every input point lies inside every face plane, within the tolerance.
        for (std::size_t t = 0; t < hull.triangle_count(); ++t) {
            const auto [a, b, c] = triangle_corner_positions(hull, t);
            // The corner order must make this normal point outwards: a face turned the other way
            // would have the rest of the set in front of it and fail below.
            const Vec3 n = normalized_or_z(cross(b - a, c - a));
            double worst = -1e300;
            for (const Vec3& p : set.points) worst = std::max(worst, dot(n, p - a));
            ASSERT_LE(worst, 1e-7) << t;
        }
    }
}

// qconvex's vertex count and volume of the same points; empty when it is not installed.
std::optional<std::pair<std::size_t, double>> qconvex_summary(const std::vector<Vec3>& points)
{
    using namespace testing_tools;
    if (!tool_on_path("qconvex")) return std::nullopt;
    ScratchDir dir("hull");
    {
        std::ofstream out(dir.file("points.txt"));
        // The qconvex input format: the dimension, the number of points, then one point a line.
        out << "3\n" << points.size() << "\n";
        for (const Vec3& p : points) {
            out << number_text(p.x) << ' ' << number_text(p.y) << ' '
                << number_text(p.z) << '\n';
        }
    }
    // FS prints the total area and volume at full precision, on a line "2 area volume".
    const ToolRun run = run_tool("qconvex s FS TI " + shell_quote(dir.file("points.txt")));
    // The matches hold iterators into run.output, which must stay unchanged until the numbers are
    // read.
    std::smatch vertices, volume;
    if (run.status != 0 || !std::regex_search(run.output, vertices, std::regex("Number of vertices: *([0-9]+)")) ||
        !std::regex_search(run.output, volume, std::regex("(^|\\n)2 [-+0-9.eE]+ ([-+0-9.eE]+)"))) {
        // A tool that is present but fails or prints something unexpected marks the test as
        // failed, unlike a missing one; ADD_FAILURE does not return by itself.
        ADD_FAILURE() << run.output;
        return std::nullopt;
    }
    return std::pair{static_cast<std::size_t>(std::stoull(vertices[1])), std::stod(volume[2])};
}

TEST(ConvexHull, AgreesWithQconvex)
{
    for (const PointSet& set : random_sets()) {
        SCOPED_TRACE(set.name);
        const std::optional<std::pair<std::size_t, double>> peer = qconvex_summary(set.points);
        if (!peer) GTEST_SKIP() << "qconvex (Debian qhull-bin) is not installed";
        const TriangleMesh hull = convex_hull(set.points);
        // Vertex count and volume do not depend on how a flat face is cut into triangles, as a
        // triangle count would.
        EXPECT_EQ(vertex_count(hull), peer->first);
        EXPECT_NEAR(mesh_volume(hull), peer->second, 1e-9 * peer->second);
    }
}

}  // namespace
}  // namespace morvalden
