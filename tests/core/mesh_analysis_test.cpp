#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_feature_edges.h"
#include "core/mesh/mesh_section_lines.h"

namespace morvalden {
namespace {

using Indices = std::vector<std::uint32_t>;

Vec3 cube_corner(int i) { return {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}; }

// Outward faces of the unit cube, counter-clockwise seen from outside.
constexpr int kCubeFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

TriangleMesh unit_cube(bool separate_faces, Vec3 offset = {})
{
    TriangleMesh m;
    if (!separate_faces) {
        for (int i = 0; i < 8; ++i) m.positions.push_back(cube_corner(i) + offset);
    }
    for (const auto& f : kCubeFaces) {
        std::uint32_t q[4];
        for (int j = 0; j < 4; ++j) {
            if (separate_faces) {
                q[j] = static_cast<std::uint32_t>(m.positions.size());
                m.positions.push_back(cube_corner(f[j]) + offset);
            } else {
                q[j] = static_cast<std::uint32_t>(f[j]);
            }
        }
        m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
    return m;
}

// A closed latitude-longitude sphere: single pole vertices, a shared seam.
TriangleMesh uv_sphere(double r, int longitudes, int latitudes)
{
    TriangleMesh m;
    const double pi = std::numbers::pi;
    m.positions.push_back({0, 0, -r});
    for (int i = 1; i < latitudes; ++i) {
        const double lat = -pi / 2 + i * pi / latitudes;
        for (int j = 0; j < longitudes; ++j) {
            const double lon = j * 2 * pi / longitudes;
            m.positions.push_back({r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon), r * std::sin(lat)});
        }
    }
    m.positions.push_back({0, 0, r});
    const auto ring = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * longitudes + j % longitudes); };
    const auto north = static_cast<std::uint32_t>(m.positions.size() - 1);
    for (int j = 0; j < longitudes; ++j) {
        m.indices.insert(m.indices.end(), {0, ring(1, j + 1), ring(1, j)});
        for (int i = 1; i + 1 < latitudes; ++i) {
            m.indices.insert(m.indices.end(), {ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            m.indices.insert(m.indices.end(), {ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
        m.indices.insert(m.indices.end(), {ring(latitudes - 1, j), ring(latitudes - 1, j + 1), north});
    }
    return m;
}

using PointTuple = std::tuple<double, double, double>;
using Edge = std::pair<PointTuple, PointTuple>;

Edge undirected(Vec3 a, Vec3 b)
{
    PointTuple ta{a.x, a.y, a.z}, tb{b.x, b.y, b.z};
    return ta < tb ? Edge{ta, tb} : Edge{tb, ta};
}

std::vector<Edge> sorted_edges(const std::vector<Segment3>& segments)
{
    std::vector<Edge> edges;
    for (const Segment3& s : segments) edges.push_back(undirected(s[0], s[1]));
    std::sort(edges.begin(), edges.end());
    return edges;
}

std::vector<Edge> sorted_edges(const std::vector<std::vector<Vec3>>& polylines)
{
    std::vector<Segment3> segments;
    for (const std::vector<Vec3>& p : polylines) {
        EXPECT_EQ(p.size(), 2u);
        if (p.size() == 2) segments.push_back({p[0], p[1]});
    }
    return sorted_edges(segments);
}

std::vector<Edge> cube_edges(Vec3 offset = {})
{
    std::vector<Segment3> segments;
    for (int i = 0; i < 8; ++i) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if ((i & bit) == 0) segments.push_back({cube_corner(i) + offset, cube_corner(i | bit) + offset});
        }
    }
    return sorted_edges(segments);
}

TEST(MeshVolume, CubeAndWinding)
{
    for (const bool separate : {false, true}) {
        TriangleMesh cube = unit_cube(separate);
        EXPECT_DOUBLE_EQ(mesh_volume(cube), 1.0);
        flip_mesh(cube);
        EXPECT_DOUBLE_EQ(mesh_volume(cube), -1.0);
    }
    // Far from the origin the terms are taken about the box centre and stay exact.
    EXPECT_EQ(mesh_volume(unit_cube(false, {1e9, -3e9, 7e8})), 1.0);

    TriangleMesh short_list = unit_cube(false);
    short_list.indices = {0, 1};
    EXPECT_EQ(mesh_volume(short_list), 0.0);

    TriangleMesh bad = unit_cube(false);
    bad.indices[7] = 8;
    EXPECT_THROW(mesh_volume(bad), InternalError);
}

// The terms one at a time, as the volume is defined, for the builds to match.
double plain_volume(const TriangleMesh& m)
{
    const Vec3 c = box_of(m.positions).centre();
    double sum = 0.0;
    for (std::size_t i = 0; i + 3 <= m.indices.size(); i += 3) {
        const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], d = m.positions[m.indices[i + 2]];
        sum += dot(a - c, cross(b - c, d - c)) / 6.0;
    }
    return sum;
}

bool same_volume(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(MeshVolume, EveryBuildAddsThePlainTermsInOrder)
{
    // Coordinates of every scale, so that the sum rounds differently when a
    // term moves to another place, a lane takes another corner or the last
    // triangles that fill no four lanes are skipped or counted twice.
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-40, 40);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto coordinate = [&] { return std::ldexp(unit(rng), scale(rng)); };
    for (int round = 0; round < 400; ++round) {
        TriangleMesh m;
        const std::size_t vertices = 1 + rng() % 12;
        for (std::size_t v = 0; v < vertices; ++v) m.positions.push_back({coordinate(), coordinate(), coordinate()});
        if (round % 5 == 1) m.positions[rng() % vertices] = {-0.0, 0.0, -0.0};
        if (round % 23 == 2) m.positions[rng() % vertices].y = nan;
        if (round % 29 == 3) m.positions[rng() % vertices].z = (round & 1) ? inf : -inf;
        if (round % 31 == 4) m.positions[rng() % vertices] = {1e300, -1e300, 1e300};
        // Up to 41 triangles (every remainder of four, none among them),
        // repeated corners, and at times one or two corners past the last.
        const std::size_t triangles = round % 42;
        for (std::size_t k = 0; k < 3 * triangles + (round % 7 == 0 ? 1 + rng() % 2 : 0); ++k) {
            m.indices.push_back(static_cast<std::uint32_t>(rng() % vertices));
        }
        const double plain = plain_volume(m);
        const double fastest = mesh_volume(m, KernelBuild::Fastest);
        const double baseline = mesh_volume(m, KernelBuild::Baseline);
        EXPECT_TRUE(same_volume(fastest, plain)) << round << ": " << fastest << " vs " << plain;
        EXPECT_TRUE(same_volume(baseline, plain)) << round << ": " << baseline << " vs " << plain;
    }
    // A corner beyond the positions throws in every build, in the four-lane
    // stretch and in the triangles after it.
    for (const std::size_t bad : {std::size_t{4}, std::size_t{13}, std::size_t{38}}) {
        TriangleMesh m = uv_sphere(1.0, 4, 3);
        m.indices.resize(39);
        m.indices[bad] = static_cast<std::uint32_t>(m.positions.size());
        for (const KernelBuild build : {KernelBuild::Fastest, KernelBuild::Baseline}) {
            EXPECT_THROW(mesh_volume(m, build), InternalError) << bad;
        }
    }
}

TEST(MeshFeatureEdges, CubeGivesItsTwelveEdges)
{
    for (const bool separate : {false, true}) {
        EXPECT_EQ(sorted_edges(mesh_feature_edges(unit_cube(separate), 0.766)), cube_edges()) << separate;
    }
    // Separate faces far from the origin still merge on the grid scaled to the mesh.
    const Vec3 far{2.5e5, 1e3, -7e4};
    EXPECT_EQ(sorted_edges(mesh_feature_edges(unit_cube(true, far), 0.766)), cube_edges(far));
}

TEST(MeshFeatureEdges, BoundaryNonManifoldAndDegenerate)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0.5, 2, 0}, {2, 0, 0}};
    const Vec3* p = m.positions.data();

    m.indices = {0, 1, 2};
    EXPECT_EQ(sorted_edges(mesh_feature_edges(m, 0.766)),
              sorted_edges(std::vector<Segment3>{{p[0], p[1]}, {p[1], p[2]}, {p[2], p[0]}}));

    // A degenerate triangle (0, 1, 5 are collinear) adds nothing.
    m.indices = {0, 1, 2, 1, 0, 5};
    EXPECT_EQ(mesh_feature_edges(m, 0.766).size(), 3u);

    // Two coplanar triangles: the shared edge is no feature; a third triangle on
    // it makes it one whatever the normals.
    m.indices = {0, 1, 2, 1, 0, 3};
    EXPECT_EQ(mesh_feature_edges(m, 0.766).size(), 4u);
    m.indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    const std::vector<Edge> edges = sorted_edges(mesh_feature_edges(m, 0.766));
    EXPECT_EQ(edges.size(), 7u);
    EXPECT_TRUE(std::binary_search(edges.begin(), edges.end(), undirected(p[0], p[1])));

    m.indices.push_back(9);  // a trailing partial triangle is never read
    EXPECT_EQ(mesh_feature_edges(m, 0.766).size(), 7u);
    m.indices = {0, 1, 9};
    EXPECT_THROW(mesh_feature_edges(m, 0.766), InternalError);
    m.indices = {0, 1};
    EXPECT_TRUE(mesh_feature_edges(m, 0.766).empty());
}

// Two triangles on the edge (0,0,0)-(1,0,0): one in the plane z = 0, facing +z,
// and one turned up about the edge so that the cosine between their unit
// normals is exactly `cosine` as the analyses compute it.
TriangleMesh hinge(double cosine)
{
    const Vec3 up{0, 0, 1};
    const auto cosine_for = [&](double tilt) {
        const Vec3 n = cross(Vec3{1, 0, 0}, Vec3{0.5, cosine, tilt});
        return dot(up, n / length(n));
    };
    double tilt = std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
    for (int step = 0; step < 200 && cosine_for(tilt) != cosine; ++step) {
        tilt = std::nextafter(tilt, cosine_for(tilt) > cosine ? 2.0 : -2.0);
    }
    EXPECT_EQ(cosine_for(tilt), cosine);
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, cosine, tilt}};
    m.indices = {1, 0, 2, 0, 1, 3};
    return m;
}

TEST(MeshAnalysis, CosineLimitsBetweenFlatCurvedAndSharp)
{
    struct Case {
        double cosine;
        std::size_t feature_edges;  // threshold 0.766
        bool curved;
        std::size_t outline_edges;  // of mesh_section_lines when not curved
    };
    const Case cases[] = {
        {1.0, 4, false, 4},
        {0.999999, 4, false, 4},
        {std::nextafter(0.999999, 0.0), 4, true, 0},
        {0.9, 4, true, 0},
        {0.766, 4, true, 0},
        {std::nextafter(0.766, 0.0), 5, false, 5},
        {0.0, 5, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosine);
        const TriangleMesh m = hinge(c.cosine);
        EXPECT_EQ(mesh_feature_edges(m, 0.766).size(), c.feature_edges);
        const std::vector<std::vector<Vec3>> lines = mesh_section_lines(m);
        if (!c.curved) {
            EXPECT_EQ(lines.size(), c.outline_edges);
            continue;
        }
        // Curved: only sections through the box centre (0.5, ...), no mesh edge.
        ASSERT_FALSE(lines.empty());
        for (const std::vector<Vec3>& line : lines) {
            ASSERT_EQ(line.size(), 2u);
            for (const Vec3& a : m.positions) {
                for (const Vec3& b : m.positions) EXPECT_FALSE(line[0] == a && line[1] == b);
            }
        }
        EXPECT_EQ(lines[0][0].x, 0.5);
        EXPECT_EQ(lines[0][1].x, 0.5);
    }
}

TEST(MeshSectionLines, CubeGivesItsEdgesAndNoSections)
{
    for (const bool separate : {false, true}) {
        EXPECT_EQ(sorted_edges(mesh_section_lines(unit_cube(separate))), cube_edges()) << separate;
    }
}

TEST(MeshSectionLines, SphereGivesThreeGreatCircles)
{
    const double r = 2.0;
    TriangleMesh sphere = uv_sphere(r, 48, 25);
    sphere.indices.push_back(0);  // a trailing partial triangle changes nothing
    const std::vector<std::vector<Vec3>> lines = mesh_section_lines(sphere);
    ASSERT_FALSE(lines.empty());
    double length_in_plane[3] = {0, 0, 0};
    int last_axis = 0;
    for (const std::vector<Vec3>& line : lines) {
        ASSERT_EQ(line.size(), 2u);
        // Every segment lies in one of the three axis planes through the centre
        // (the box centre is within rounding of the origin); none is a mesh edge.
        // A corner on the plane counts as below it, so fan triangles touching a
        // plane at the pole give point-like segments that lie in every plane.
        if (distance(line[0], line[1]) < 1e-9) continue;
        int axis = -1;
        if (std::fabs(line[0].x) < 1e-9 && std::fabs(line[1].x) < 1e-9) axis = 0;
        else if (std::fabs(line[0].y) < 1e-9 && std::fabs(line[1].y) < 1e-9) axis = 1;
        else if (std::fabs(line[0].z) < 1e-9 && std::fabs(line[1].z) < 1e-9) axis = 2;
        ASSERT_NE(axis, -1);
        EXPECT_GE(axis, last_axis);  // x sections, then y, then z
        last_axis = axis;
        EXPECT_LE(length(line[0]), r * (1 + 1e-12));
        EXPECT_GE(length(line[0]), r * 0.99);
        length_in_plane[axis] += distance(line[0], line[1]);
    }
    for (double l : length_in_plane) EXPECT_NEAR(l, 2 * std::numbers::pi * r, 0.01 * 2 * std::numbers::pi * r);
    EXPECT_GT(mesh_volume(sphere), 0.0);  // the fixture faces outward
}

TEST(MeshSectionLines, DegenerateTrianglesCountAsEdgeUsers)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}};
    const Vec3* p = m.positions.data();
    // The degenerate (1, 0, 3) shares (0, 1) with the valid triangle, so that edge
    // is not returned; its other sides are used by it alone and are boundaries.
    m.indices = {0, 1, 2, 1, 0, 3};
    EXPECT_EQ(sorted_edges(mesh_section_lines(m)),
              sorted_edges(std::vector<Segment3>{{p[1], p[2]}, {p[2], p[0]}, {p[0], p[3]}, {p[3], p[1]}}));
    m.indices = {0, 1, 2, 0, 1, 7};
    EXPECT_THROW(mesh_section_lines(m), InternalError);
}

TEST(MeshAnalysis, GridKeysThatLostThePositionDoNotMergeVertices)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Vec3> positions;  // the triangle is the last three
    };
    const Case cases[] = {
        // A unit triangle 1e13 from the origin: its keys on x saturate.
        {"saturated keys", {{1e13, 0, 0}, {1e13 + 1, 0, 0}, {1e13, 1, 0}}},
        // Not-a-number gives key 0: it must not become the representative at the origin.
        {"not-a-number position first", {{nan, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        // An infinite extent leaves every key 0.
        {"infinite position", {{inf, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh m;
        m.positions = c.positions;
        const auto k = static_cast<std::uint32_t>(m.positions.size() - 3);
        m.indices = {k, k + 1, k + 2};
        const Vec3* p = m.positions.data() + k;
        const std::vector<Edge> expected =
            sorted_edges(std::vector<Segment3>{{p[0], p[1]}, {p[1], p[2]}, {p[2], p[0]}});
        EXPECT_EQ(sorted_edges(mesh_feature_edges(m, 0.766)), expected);
        EXPECT_EQ(sorted_edges(mesh_section_lines(m)), expected);
    }
}

TEST(CountUnbalancedEdges, TableOfMeshes)
{
    struct Case {
        const char* name;
        Indices indices;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"single triangle", {0, 1, 2}, 3},
        {"two triangles, shared edge in opposite directions", {0, 1, 2, 1, 0, 3}, 4},
        {"two triangles, shared edge in the same direction", {0, 1, 2, 0, 1, 3}, 5},
        {"repeated corner", {0, 0, 1}, 1},
        {"indices beyond the vertices are not checked", {7, 8, 9, 9, 8, 7, 1}, 0},
        {"no whole triangle", {0, 1}, 0},
    };
    for (const Case& c : cases) {
        TriangleMesh m;
        m.indices = c.indices;
        EXPECT_EQ(count_unbalanced_edges(m), c.expected) << c.name;
    }
    for (const bool separate : {false, true}) {
        TriangleMesh cube = unit_cube(separate);
        // Without merging, separate faces leave every face border unbalanced.
        EXPECT_EQ(count_unbalanced_edges(cube), separate ? 24u : 0u);
        flip_mesh(cube);
        EXPECT_EQ(count_unbalanced_edges(cube), separate ? 24u : 0u);
    }
    EXPECT_EQ(count_unbalanced_edges(uv_sphere(1.0, 12, 7)), 0u);
}

}  // namespace
}  // namespace morvalden
