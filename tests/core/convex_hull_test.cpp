// Quickhull and the hull under a triangle budget: against a literal second
// reading of the rules that scans every face at every step, against qhull's
// qconvex where it is installed, and the properties a collision user needs.

#include "core/collision/collision_hull.h"
#include "core/collision/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "support/external_tool.h"

namespace morvalden {
namespace {

// Every face in one list, scanned for the visible ones and for the first face
// a freed point lies outside of.
HullMesh reference_hull(std::span<const Vec3> points)
{
    // The result is compared with quickhull_points by ==, so triangle order and vertex numbering
    // count too. Which of several equal candidates wins, and the order in which faces are added,
    // are therefore part of the rules.
    const std::size_t n = points.size();
    if (n < 4) return {};
    double s = 0.0;
    for (const Vec3 p : points) s = std::max({s, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    // The tolerance grows with the largest coordinate: 1e-10 for a cube of half size 1, about 3e-6
    // for points moved out to 3e4. The floor, the smallest normal double, keeps it positive when
    // all coordinates are zero.
    const double eps = std::max(1e-10 * s, 2.2250738585072014e-308);
    std::uint32_t p0 = 0, p1 = 0;
    double pair = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const auto c = [&](std::uint32_t i) { return axis == 0 ? points[i].x : axis == 1 ? points[i].y : points[i].z; };
        std::uint32_t lo = 0, hi = 0;
        // Ties go to the first point for the minimum and to the last for the maximum. The eight
        // cube corners give 0 and 7 on all three axes, and as a later axis must be strictly
        // longer, the first axis decides.
        for (std::uint32_t i = 0; i < n; ++i) {
            if (c(i) < c(lo)) lo = i;
            if (c(i) >= c(hi)) hi = i;
        }
        if (distance(points[lo], points[hi]) > pair) pair = distance(points[lo], points[hi]), p0 = lo, p1 = hi;
    }
    if (pair <= eps) return {};
    std::uint32_t p2 = 0, p3 = 0;
    double best = -1;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The cross product's length is the distance from the line through p0 and p1 times the
        // length of that pair, hence the check against pair * eps after the loop. On the cube,
        // corners 1 to 6 tie and >= leaves 6.
        const double l = length(cross(points[i] - points[p0], points[p1] - points[p0]));
        if (l >= best) best = l, p2 = i;
    }
    if (best <= pair * eps) return {};
    const Vec3 plane = normalized_or_z(cross(points[p1] - points[p0], points[p2] - points[p0]));
    best = -1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double d = std::fabs(dot(plane, points[i] - points[p0]));
        if (d >= best) best = d, p3 = i;
    }
    if (best <= eps) return {};
    // The centroid of four points that are not coplanar lies strictly inside their tetrahedron and
    // stays inside as the hull grows, so one point serves as the inner side for all faces.
    const Vec3 c = (((points[p0] + points[p1]) + points[p2]) + points[p3]) / 4.0;
    struct Face {
        HullFace f;
        std::vector<std::uint32_t> outside;
        bool alive = true;
    };
    std::vector<Face> faces;
    // Faces are appended and never erased; dead ones just have alive cleared. The indices held in
    // chosen and visible thus stay valid while new faces arrive.
    const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
        faces.push_back({hull_face_from_points(points, a, b, d, c), {}, true});
    };
    const auto above = [&](const Face& f, std::uint32_t p) { return dot(f.f.normal, points[p]) - f.f.offset; };
    // A point goes to the first live face, in order of creation, that it lies more than eps
    // outside of, so it is in one list at most. A point outside none of them is dropped for good.
    const auto place = [&](std::uint32_t p) {
        for (Face& f : faces) {
            if (f.alive && above(f, p) > eps) {
                f.outside.push_back(p);
                return;
            }
        }
    };
    add(p0, p1, p2), add(p0, p1, p3), add(p0, p2, p3), add(p1, p2, p3);
    for (std::uint32_t i = 0; i < n; ++i)
        if (i != p0 && i != p1 && i != p2 && i != p3) place(i);
    // Each turn takes its eye point out of the lists and puts in no point that was not there
    // before, so the loop ends.
    for (;;) {
        std::size_t chosen = faces.size();
        double far = 0;
        std::uint32_t eye = 0;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (!faces[i].alive || faces[i].outside.empty()) continue;
            double d = -1;
            std::uint32_t e = 0;
            // Within a face the first of equally far points wins, but between faces the last one
            // does, because of > here and >= below.
            for (const std::uint32_t p : faces[i].outside)
                if (above(faces[i], p) > d) d = above(faces[i], p), e = p;
            if (chosen == faces.size() || d >= far) chosen = i, far = d, eye = e;
        }
        if (chosen == faces.size()) break;
        std::vector<std::size_t> visible;
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i].alive && above(faces[i], eye) > eps) visible.push_back(i);
        if (visible.empty()) {
            std::erase(faces[chosen].outside, eye);
            continue;
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        for (const std::size_t i : visible) {
            const auto& v = faces[i].f.vertices;
            for (int j = 0; j < 3; ++j) {
                const std::pair e{v[j], v[(j + 1) % 3]};
                // Two visible faces run along a shared edge in opposite directions, so it cancels
                // and the rim of the visible region is left. Faces 1 2 3 and 2 1 4 leave 31, 23,
                // 14, 42: the last edge fills the removed one's place, which settles the order of
                // the new faces.
                const auto reverse = std::find(edges.begin(), edges.end(), std::pair{e.second, e.first});
                if (reverse != edges.end()) {
                    *reverse = edges.back();
                    edges.pop_back();
                } else {
                    edges.push_back(e);
                }
            }
        }
        // The visible faces must be dead and the new ones added before the gathered points are
        // placed, or a point could land on a vanishing face or find none. The eye is a vertex by
        // then and is left out.
        std::vector<std::uint32_t> gathered;
        for (const std::size_t i : visible) {
            faces[i].alive = false;
            gathered.insert(gathered.end(), faces[i].outside.begin(), faces[i].outside.end());
        }
        for (const auto& [a, b] : edges) add(a, b, eye);
        for (const std::uint32_t p : gathered)
            if (p != eye) place(p);
    }
    HullMesh out;
    // Vertices are numbered by first use in the live faces, so points inside the hull do not reach
    // the output. UINT32_MAX marks a point without a number.
    std::vector<std::uint32_t> number(n, UINT32_MAX);
    for (const Face& f : faces) {
        if (!f.alive) continue;
        for (const std::uint32_t p : f.f.vertices) {
            if (number[p] == UINT32_MAX) number[p] = static_cast<std::uint32_t>(out.vertices.size()), out.vertices.push_back(points[p]);
            out.triangles.push_back(number[p]);
        }
    }
    return out;
}

// Measured from the first vertex, which keeps the terms small far from the origin.
double hull_volume(const HullMesh& h)
{
    double v = 0;
    const Vec3 o = h.vertices.at(0);
    for (std::size_t t = 0; t < h.triangles.size(); t += 3)
        v += dot(h.vertices[h.triangles[t]] - o,
                 cross(h.vertices[h.triangles[t + 1]] - o, h.vertices[h.triangles[t + 2]] - o)) / 6;
    return v;
}

// Every point lies on the inner side of every triangle's plane, within the tolerance.
void expect_encloses(const HullMesh& h, std::span<const Vec3> points, double tolerance, const char* name)
{
    // The normal has unit length, so the tolerance is a distance. A hull without triangles passes
    // unchecked, which is why callers first assert that there are some. A failed ASSERT_LE leaves
    // this helper, not the calling test.
    for (std::size_t t = 0; t < h.triangles.size(); t += 3) {
        const Vec3 a = h.vertices[h.triangles[t]];
        const Vec3 n = normalized_or_z(cross(h.vertices[h.triangles[t + 1]] - a, h.vertices[h.triangles[t + 2]] - a));
        for (const Vec3 p : points) ASSERT_LE(dot(n, p - a), tolerance) << name << " triangle " << t / 3;
    }
}

std::vector<Vec3> in_ball(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<Vec3> out;
    while (out.size() < count) {
        const Vec3 p{u(random), u(random), u(random)};
        if (length(p) <= 1) out.push_back(p);
    }
    return out;
}

// Normalized Gaussian triples spread evenly over the unit sphere, which the radii then stretch.
// The points lie on a strictly convex surface, so hardly any fall away as interior points.
std::vector<Vec3> on_ellipsoid(std::size_t count, unsigned seed, Vec3 radii = {3, 2, 1})
{
    std::mt19937 random(seed);
    std::normal_distribution<double> g;
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 d = normalized_or_z({g(random), g(random), g(random)});
        out.push_back({d.x * radii.x, d.y * radii.y, d.z * radii.z});
    }
    return out;
}

std::vector<Vec3> cube_corners(double half = 1)
{
    std::vector<Vec3> out;
    // The bits of i pick the signs of x, y and z: 5 gives (half, -half, half).
    for (int i = 0; i < 8; ++i) out.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    return out;
}

struct PointCase {
    const char* name;
    std::vector<Vec3> points;
};

std::vector<PointCase> point_cases()
{
    std::vector<PointCase> out;
    out.push_back({"cube corners", cube_corners()});
    std::vector<Vec3> cube_inside = cube_corners(2);
    for (const Vec3 p : in_ball(200, 3)) cube_inside.push_back(p);
    cube_inside.insert(cube_inside.end(), cube_inside.begin(), cube_inside.begin() + 8);  // duplicates
    out.push_back({"cube with points inside and duplicate corners", cube_inside});
    out.push_back({"ball", in_ball(2000, 1)});
    out.push_back({"ellipsoid surface", on_ellipsoid(3000, 2)});
    out.push_back({"far from the origin", on_ellipsoid(500, 4)});
    for (Vec3& p : out.back().points) p = p + Vec3{1e4, -2e4, 3e4};
    return out;
}

// Equality alone would also hold for two hulls that are wrong in the same way, so enclosure and
// the vertex count are checked separately. The cube's 8 vertices and 12 triangles give 16 = 12 +
// 4.
TEST(ConvexHull, MatchesTheRulesTriangleForTriangle)
{
    for (const PointCase& c : point_cases()) {
        const HullMesh ours = quickhull_points(c.points);
        EXPECT_EQ(ours, reference_hull(c.points)) << c.name;
        ASSERT_FALSE(ours.triangles.empty()) << c.name;
        expect_encloses(ours, c.points, 1e-9 * (1 + length(c.points[0])), c.name);
        // A closed hull: V - E + F = 2, with E = 3F / 2.
        EXPECT_EQ(ours.vertices.size() * 2, ours.triangle_count() + 4) << c.name;
    }
}

TEST(ConvexHull, CubeCornersAndDegenerateSets)
{
    const std::vector<Vec3> cube = cube_corners();
    const HullMesh hull = quickhull_points(cube);
    EXPECT_EQ(hull.vertices.size(), 8u);
    EXPECT_EQ(hull.triangle_count(), 12u);
    EXPECT_DOUBLE_EQ(hull_volume(hull), 8.0);

    // By the rules in reference_hull these sets fail at different steps: three has too few points,
    // same has no distant pair, line no third point off it, and plane and four_flat no fourth
    // point off their plane.
    std::vector<Vec3> line, plane;
    for (int i = 0; i < 100; ++i) line.push_back({i * 0.5, i * 0.25, -i * 1.0});
    for (int i = 0; i < 100; ++i) plane.push_back({double(i % 10), double(i / 10), 3.0});
    const std::vector<Vec3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Vec3> four_flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<Vec3> same(10, Vec3{1, 2, 3});
    for (const auto& points : {line, plane, three, four_flat, same}) EXPECT_EQ(quickhull_points(points), HullMesh{});
}

TEST(ConvexHull, NonFinitePointsAreLeftOut)
{
    std::vector<Vec3> points = cube_corners();
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Placed among the corners and not after them, so that leaving it out must not disturb the
    // order of the points that follow.
    points.insert(points.begin() + 3, {nan, 0, 0});
    points.push_back({0, inf, 0});
    points.push_back({0, 0, -inf});
    EXPECT_EQ(quickhull_points(points), quickhull_points(cube_corners()));
    EXPECT_EQ(collision_hull(points, 6), collision_hull(cube_corners(), 6));
}

TEST(CollisionHull, BudgetGivesTheFullHullOrASmallerOneWithItsFit)
{
    const std::vector<Vec3> cube = cube_corners();
    EXPECT_EQ(collision_hull(cube, 12), (CollisionHull{quickhull_points(cube), 0.0}));
    EXPECT_EQ(collision_hull(cube, 100).hull.triangle_count(), 12u);
    const CollisionHull six = collision_hull(cube, 6);
    EXPECT_LE(six.hull.triangle_count(), 6u);
    EXPECT_GT(six.hull.triangle_count(), 0u);
    EXPECT_GT(six.fit_error, 0.0);

    const std::vector<Vec3> ball = on_ellipsoid(5000, 9);
    // A closed hull needs at least 4 triangles, so budgets 0 and 3 are held to 4. The full hull of
    // 5000 points on an ellipsoid has close to 2 * 5000 - 4 triangles, so these budgets all force
    // a reduction and a positive fit error.
    for (const std::uint32_t budget : {0u, 3u, 4u, 5u, 20u, 255u, 256u}) {
        const CollisionHull h = collision_hull(ball, budget);
        ASSERT_FALSE(h.hull.triangles.empty()) << budget;
        EXPECT_LE(h.hull.triangle_count(), std::max(budget, 4u)) << budget;
        EXPECT_GT(h.fit_error, 0.0) << budget;
        EXPECT_LT(h.fit_error, 1.0) << budget;
        // The fit error is how far the points stick out, relative to the greatest
        // coordinate (3 on this ellipsoid).
        expect_encloses(h.hull, ball, h.fit_error * 3 * (1 + 1e-9), "reduced hull");
    }
}

// Vertex count and volume of qconvex's hull, or none when qhull-bin is missing.
std::optional<std::pair<std::size_t, double>> qconvex_hull(std::span<const Vec3> points)
{
    if (!testing_tools::tool_on_path("qconvex")) return std::nullopt;
    testing_tools::ScratchDir dir("qconvex");
    const std::string input = (dir.path() / "points.txt").string();
    {
        // The inner scope closes the stream, so the points are on disk before the tool reads them.
        // Seventeen digits bring each double back exactly.
        std::ofstream out(input);
        out.precision(17);
        out << "3\n" << points.size() << '\n';
        for (const Vec3 p : points) out << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    const testing_tools::ToolRun run = testing_tools::run_tool("qconvex FS s Qt < " + testing_tools::shell_quote(input));
    if (run.status != 0) return std::nullopt;
    // "FS" prints a line "2 area volume" at full precision; "s" a summary
    // with "Number of vertices: N".
    std::istringstream text(run.output);
    std::string line;
    std::size_t vertices = 0;
    double volume = -1;
    while (std::getline(text, line)) {
        if (const auto at = line.find("Number of vertices:"); at != std::string::npos) vertices = std::stoul(line.substr(at + 19));
        std::istringstream fields(line);
        std::string two;
        double area = 0, v = 0, more = 0;
        // The fourth read has to fail, so that only a line of exactly three fields starting with 2
        // is taken as the volume.
        if (fields >> two >> area >> v && two == "2" && !(fields >> more)) volume = v;
    }
    if (vertices == 0 || volume < 0) return std::nullopt;
    return std::pair{vertices, volume};
}

TEST(ConvexHull, AgreesWithQconvex)
{
    // With the tool known to be there, an empty result further down is a failure and not a reason
    // to skip. Vertex counts and volumes are compared, not triangles, since flat faces such as the
    // cube's can be split in more than one way.
    if (!testing_tools::tool_on_path("qconvex")) GTEST_SKIP() << "qconvex (Debian qhull-bin) is not installed";
    for (const PointCase& c : point_cases()) {
        const HullMesh ours = quickhull_points(c.points);
        const auto theirs = qconvex_hull(c.points);
        ASSERT_TRUE(theirs) << c.name;
        EXPECT_EQ(ours.vertices.size(), theirs->first) << c.name;
        EXPECT_NEAR(hull_volume(ours), theirs->second, 1e-9 * std::fabs(theirs->second)) << c.name;
    }
}

}  // namespace
}  // namespace morvalden
