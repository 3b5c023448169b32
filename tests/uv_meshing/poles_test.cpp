#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "uv_meshing/pole/poles.h"
#include "core/error.h"
#include "core/mesh/mesh_vertex_merge.h"

namespace morvalden {
namespace {

// Numbers in [0, 1) drawn from a fixed seed, the same on every run.
struct UnitDraws {
    std::uint64_t state;
    double operator()()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    }
};

constexpr double kPi = 3.14159265358979323846;

std::uint32_t add_vertex(TriangleMesh& m, Vec3 p, Vec3 n)
{
    m.positions.push_back(p);
    m.normals.push_back(n);
    return static_cast<std::uint32_t>(m.positions.size() - 1);
}

TEST(CheckPoleFanNormals, GivesEveryApexTriangleItsOwnVertex)
{
    // A cone's apex: the base points' normals lean out in every direction.
    TriangleMesh m;
    const std::uint32_t apex = add_vertex(m, {0, 0, 1}, {0, 0, 1});
    constexpr int kSides = 8;
    std::vector<Vec3> rim_normals;
    for (int k = 0; k < kSides; ++k) {
        const double a = 2 * kPi * k / kSides;
        rim_normals.push_back(Vec3{std::cos(a), std::sin(a), 1.0} * (1.0 / std::sqrt(2.0)));
        add_vertex(m, {std::cos(a), std::sin(a), 0}, rim_normals.back());
    }
    for (int k = 0; k < kSides; ++k) m.indices.insert(m.indices.end(), {1u + k, 1u + (k + 1) % kSides, apex});

    EXPECT_EQ(check_pole_fan_normals(m), 1u);
    ASSERT_EQ(m.positions.size(), 1u + kSides + (kSides - 1));
    for (int k = 0; k < kSides; ++k) {
        const std::uint32_t tip = m.indices[3 * k + 2];
        EXPECT_EQ(tip, k == 0 ? apex : 1u + kSides + (k - 1));
        EXPECT_EQ(m.positions[tip], (Vec3{0, 0, 1}));
        const Vec3 sum = rim_normals[k] + rim_normals[(k + 1) % kSides];
        const Vec3 want = sum * (1.0 / length(sum));
        EXPECT_NEAR(length(m.normals[tip] - want), 0.0, 1e-15);
    }
    EXPECT_EQ(check_pole_fan_normals(m), 0u);  // every tip now has one triangle
}

TEST(CheckPoleFanNormals, FansOnlyWhereTwoNeighbourNormalsAreNinetyDegreesApart)
{
    // An apex over `sides` rim points whose normals lean `tilt` degrees away
    // from +z, spread evenly round it.
    struct Case {
        const char* name;
        int sides;
        double tilt_degrees;
        bool zero_normal;  // the first rim point's normal is zero
        std::uint64_t want;
        Vec3 apex_normal = {0, 0, 1};  // only the neighbours' normals decide
    };
    const Case cases[] = {
        {"narrow: every pair close", 8, 30.0, false, 0},
        {"wider than 40 degrees from the mean, every pair under 90", 3, 45.0, false, 0},
        {"two rim normals over 90 degrees apart", 8, 50.0, false, 1},
        {"a zero normal meets nothing at a positive angle", 8, 10.0, true, 1},
        {"the apex's own normal far from narrow neighbours", 8, 10.0, false, 0, {1, 0, 0}},
        {"the apex's own normal zero", 8, 10.0, false, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TriangleMesh m;
        const std::uint32_t apex = add_vertex(m, {0, 0, 1}, c.apex_normal);
        const double t = c.tilt_degrees * kPi / 180.0;
        for (int k = 0; k < c.sides; ++k) {
            const double a = 2 * kPi * k / c.sides;
            const Vec3 n = (k == 0 && c.zero_normal) ? Vec3{0, 0, 0}
                                                     : Vec3{std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)};
            add_vertex(m, {std::cos(a), std::sin(a), 0}, n);
        }
        for (int k = 0; k < c.sides; ++k)
            m.indices.insert(m.indices.end(), {1u + k, 1u + (k + 1) % c.sides, apex});
        EXPECT_EQ(check_pole_fan_normals(m), c.want) << c.name;
        EXPECT_EQ(m.positions.size(), 1u + c.sides + (c.want ? c.sides - 1 : 0)) << c.name;
    }
}

// The first test of check_pole_fan_normals, vertex by vertex over the
// lists of its triangles, as the full pass makes it.
bool plain_every_fan_is_narrow(const TriangleMesh& m)
{
    constexpr double kCos40DegreesSquared = 0.766044443118978 * 0.766044443118978;
    const auto in_range = [](double q) { return q >= 1e-100 && q <= 1e100; };
    for (const std::uint32_t v : m.indices) {
        if (v >= m.positions.size()) return false;
    }
    for (std::uint32_t i = 0; i < m.positions.size(); ++i) {
        std::vector<std::size_t> triangles;
        for (std::size_t c = 0; c < m.indices.size(); ++c) {
            if (m.indices[c] == i) triangles.push_back(c / 3);
        }
        if (triangles.size() <= 2) continue;
        const Vec3 own = m.normals[i];
        const double own_squared = dot(own, own);
        if (!in_range(own_squared)) return false;
        for (const std::size_t t : triangles) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = m.indices[3 * t + k];
                if (v == i) continue;
                const Vec3 n = m.normals[v];
                const double d = dot(n, own);
                if (!(in_range(dot(n, n)) && d > 0.0 && d * d > kCos40DegreesSquared * dot(n, n) * own_squared))
                    return false;
            }
        }
    }
    return true;
}

// Fans of normals spread up to about 40 degrees from the centre's (some just
// inside, some just beyond), normals of unit length, of lengths a little off
// it or far off it, too short or too long, repeated corners and stray
// indices: the triangle by triangle test decides as the plain one.
TEST(EveryFanIsNarrow, DecidesAsTheTestOfEachVertexOverItsTriangles)
{
    UnitDraws unit{4040};
    int narrow = 0, wide = 0;
    for (int round = 0; round < 4000; ++round) {
        TriangleMesh m;
        const int vertices = 3 + static_cast<int>(unit() * 8);
        const double spread = (round % 4 == 0 ? 0.9 : 0.6) * unit();
        const double length_spread = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e-7 : 0.1;
        for (int v = 0; v < vertices; ++v) {
            const double angle = spread * (unit() * 2 - 1), turn = unit() * 2 * kPi;
            double scale = 1.0 + length_spread * (unit() * 2 - 1);
            if (unit() < 0.02) scale = unit() < 0.5 ? 1e-60 : 1e60;
            add_vertex(m, {double(v), 0, 0},
                       Vec3{std::sin(angle) * std::cos(turn), std::sin(angle) * std::sin(turn), std::cos(angle)} * scale);
        }
        const int triangles = 1 + static_cast<int>(unit() * 10);
        for (int t = 0; t < 3 * triangles; ++t) m.indices.push_back(static_cast<std::uint32_t>(unit() * vertices));
        if (round % 97 == 0) m.indices.back() = static_cast<std::uint32_t>(vertices);
        const bool want = plain_every_fan_is_narrow(m);
        ASSERT_EQ(every_fan_is_narrow(m), want) << "round " << round;
        ++(want ? narrow : wide);
    }
    EXPECT_GT(narrow, 500);
    EXPECT_GT(wide, 500);
}

// check_pole_fan_normals by its definition, vertex by vertex in order: a
// vertex of more than two corners whose neighbours (as the fans before it left
// them) hold two normals at 90 degrees or more, or one met twice that is
// zero, gives each of its triangles (listed at the start) its own vertex.
std::uint64_t plain_check_pole_fan_normals(TriangleMesh& m)
{
    const std::size_t vertices = m.positions.size();
    std::vector<std::vector<std::size_t>> triangles(vertices);
    for (std::size_t c = 0; c < m.indices.size(); ++c) triangles[m.indices[c]].push_back(c / 3);
    std::uint64_t fanned = 0;
    for (std::uint32_t i = 0; i < vertices; ++i) {
        if (triangles[i].size() <= 2) continue;
        std::vector<std::uint32_t> neighbours;
        bool opposed = false;
        for (const std::size_t t : triangles[i]) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = m.indices[3 * t + k];
                if (v == i) continue;
                if (std::find(neighbours.begin(), neighbours.end(), v) != neighbours.end()) {
                    opposed = opposed || dot(m.normals[v], m.normals[v]) <= 0.0;
                } else {
                    neighbours.push_back(v);
                }
            }
        }
        for (std::size_t a = 0; a < neighbours.size(); ++a) {
            for (std::size_t b = a + 1; b < neighbours.size(); ++b)
                opposed = opposed || dot(m.normals[neighbours[a]], m.normals[neighbours[b]]) <= 0.0;
        }
        if (!opposed) continue;
        ++fanned;
        for (std::size_t r = 0; r < triangles[i].size(); ++r) {
            const std::size_t t = triangles[i][r];
            Vec3 sum{0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                if (m.indices[3 * t + k] != i) sum = sum + m.normals[m.indices[3 * t + k]];
            }
            const Vec3 normal = length(sum) > 1e-30 ? sum * (1.0 / length(sum)) : m.normals[i];
            if (r == 0) {
                m.normals[i] = normal;
                continue;
            }
            const auto copy = static_cast<std::uint32_t>(m.positions.size());
            m.positions.push_back(m.positions[i]);
            m.normals.push_back(normal);
            for (int k = 0; k < 3; ++k) {
                if (m.indices[3 * t + k] == i) m.indices[3 * t + k] = copy;
            }
        }
    }
    return fanned;
}

// Small meshes of unit normals spread from narrow to wide, so that fans are
// common and often change the neighbourhood of a vertex still to come: the
// pass that tests only the vertices that need it gives the whole pass's mesh,
// and so does the pass told which triangles pass the pair test already.
TEST(CheckPoleFanNormals, GivesThePlainPassMeshWhereFansChangeLaterVertices)
{
    UnitDraws unit{5050};
    int fanning = 0;
    for (int round = 0; round < 3000; ++round) {
        TriangleMesh m;
        const int vertices = 4 + static_cast<int>(unit() * 10);
        const double spread = 2.0 * unit();
        for (int v = 0; v < vertices; ++v) {
            const double angle = spread * unit(), turn = unit() * 2 * kPi;
            add_vertex(m, {double(v), double(round), 0},
                       Vec3{std::sin(angle) * std::cos(turn), std::sin(angle) * std::sin(turn), std::cos(angle)});
        }
        const int triangles = 3 + static_cast<int>(unit() * 20);
        for (int t = 0; t < 3 * triangles; ++t) m.indices.push_back(static_cast<std::uint32_t>(unit() * vertices));
        TriangleMesh want = m;
        const std::uint64_t want_fanned = plain_check_pole_fan_normals(want);
        // Told what a caller finds on its way: the normals' survey and the
        // run of triangles from the first that pass the pair test.
        TriangleMesh hinted = m;
        FanHints hints = survey_fan_normals(hinted.normals);
        const std::uint32_t* idx = hinted.indices.data();
        const Vec3* n = hinted.normals.data();
        while (hints.passing_corners < hinted.indices.size() &&
               fan_corner_normals_pass(n[idx[hints.passing_corners]], n[idx[hints.passing_corners + 1]],
                                       n[idx[hints.passing_corners + 2]]))
            hints.passing_corners += 3;
        ASSERT_EQ(check_pole_fan_normals(hinted, &hints), want_fanned) << "round " << round;
        ASSERT_TRUE(hinted == want) << "round " << round;
        ASSERT_EQ(check_pole_fan_normals(m), want_fanned) << "round " << round;
        ASSERT_TRUE(m == want) << "round " << round;
        fanning += want_fanned > 1;
    }
    EXPECT_GT(fanning, 300);
}

// Pieces of one normal throughout (a plane's), of a length in range or not,
// and the same with one vertex's normal turned in one component alone or
// with a stray index: the test that takes one normal as passing every fan
// decides as the plain one, and the full pass leaves the plain pass's mesh.
TEST(EveryFanIsNarrow, DecidesAsThePlainTestWhereTheNormalsAreAlike)
{
    UnitDraws unit{6060};
    int narrow = 0, wide = 0;
    for (int round = 0; round < 2000; ++round) {
        TriangleMesh m;
        const int vertices = 3 + static_cast<int>(unit() * 8);
        const double angle = 1.5 * unit(), turn = unit() * 2 * kPi;
        double scale = 1.0;
        if (round % 5 == 0) scale = unit() < 0.5 ? 1e-60 : 1e60;
        const Vec3 n = Vec3{std::sin(angle) * std::cos(turn), std::sin(angle) * std::sin(turn), std::cos(angle)} * scale;
        for (int v = 0; v < vertices; ++v) add_vertex(m, {double(v), 0, 0}, n);
        if (round % 3 == 1) {
            Vec3& other = m.normals[static_cast<std::size_t>(unit() * vertices)];
            const int component = round % 9 / 3;
            (component == 0 ? other.x : component == 1 ? other.y : other.z) = -2.0 * scale;
        }
        const int triangles = 1 + static_cast<int>(unit() * 10);
        for (int t = 0; t < 3 * triangles; ++t) m.indices.push_back(static_cast<std::uint32_t>(unit() * vertices));
        const bool stray = round % 7 == 0;
        if (stray) m.indices.back() = static_cast<std::uint32_t>(vertices);
        const bool want = plain_every_fan_is_narrow(m);
        ASSERT_EQ(every_fan_is_narrow(m), want) << "round " << round;
        ++(want ? narrow : wide);
        if (stray) continue;
        TriangleMesh want_mesh = m;
        const std::uint64_t want_fanned = plain_check_pole_fan_normals(want_mesh);
        ASSERT_EQ(check_pole_fan_normals(m), want_fanned) << "round " << round;
        ASSERT_TRUE(m == want_mesh) << "round " << round;
    }
    EXPECT_GT(narrow, 300);
    EXPECT_GT(wide, 300);
}

TEST(SplitVerticesByNormalGroups, SplitsOnlyBeyondTwentyDegrees)
{
    // Two triangles meeting at vertex 0, welded from corners whose normals
    // were `angle` apart.
    for (const double angle_degrees : {20.0, 21.0}) {
        SCOPED_TRACE(angle_degrees);
        const double a = angle_degrees * kPi / 180.0;
        const Vec3 tilted = angle_degrees == 20.0 ? Vec3{0.9396926207859084, std::sqrt(1 - 0.9396926207859084 * 0.9396926207859084), 0}
                                                  : Vec3{std::cos(a), std::sin(a), 0};
        TriangleMesh reference;
        add_vertex(reference, {0, 0, 0}, {1, 0, 0});
        add_vertex(reference, {0, 1, 0}, {1, 0, 0});
        add_vertex(reference, {0, 0, 1}, {1, 0, 0});
        add_vertex(reference, {0, 0, 0}, tilted);
        add_vertex(reference, {0, -1, 0}, tilted);
        add_vertex(reference, {0, 0, 1}, tilted);
        reference.indices = {0, 1, 2, 3, 5, 4};
        TriangleMesh welded;
        add_vertex(welded, {0, 0, 0}, {1, 0, 0});
        add_vertex(welded, {0, 1, 0}, {1, 0, 0});
        add_vertex(welded, {0, 0, 1}, {1, 0, 0});
        add_vertex(welded, {0, -1, 0}, tilted);
        welded.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        welded.indices = {0, 1, 2, 0, 2, 3};

        const bool split = angle_degrees > 20.0;
        // Vertex 2 is shared too and splits alike.
        EXPECT_EQ(split_vertices_by_normal_groups(welded, reference.indices, reference.normals), split ? 2u : 0u);
        ASSERT_EQ(welded.positions.size(), split ? 6u : 4u);
        ASSERT_EQ(welded.uvs.size(), welded.positions.size());
        if (split) {
            EXPECT_EQ(welded.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 3}));
            EXPECT_EQ(welded.positions[4], (Vec3{0, 0, 0}));
            EXPECT_EQ(welded.normals[4], tilted);
            EXPECT_EQ(welded.uvs[4], (Vec2{0, 0}));
        }
    }
}

TEST(DropCollapsedTriangles, DropsRepeatsAndCollapsesOntoSplitCopies)
{
    TriangleMesh m;
    add_vertex(m, {0, 0, 0}, {0, 0, 1});
    add_vertex(m, {1, 0, 0}, {0, 0, 1});
    add_vertex(m, {0, 1, 0}, {0, 0, 1});
    add_vertex(m, {0, 0, 0}, {0, 0, 1});  // an old vertex at 0's place
    add_vertex(m, {0, 0, 0}, {0, 0, 1});  // a copy made by a split
    m.indices = {0, 1, 2, 0, 0, 1, 3, 0, 1, 4, 0, 2};
    drop_collapsed_triangles(m, 4);
    // Kept: the plain triangle and (3, 0, 1), whose equal positions are both old.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1}));
    m.indices = {0, 1, 9};
    EXPECT_THROW(drop_collapsed_triangles(m, 4), InternalError);
}

TEST(DropOppositeTrianglePairs, RemovesEvenOppositePairsAndRecountsFaces)
{
    TriangleMesh m;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{5, 5, 5}, Vec3{6, 5, 5}, Vec3{5, 6, 5},
                         Vec3{1, 0, 0}, Vec3{9, 9, 9}}) {
        add_vertex(m, p, {0, 0, 1});
    }
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint32_t> want_indices;
        std::vector<std::uint32_t> want_counts;
        bool shares_points = true;  // two triangles on one set of points
    };
    const std::vector<Case> cases{
        // Vertex 6 sits where vertex 1 does: the second triangle is the first wound back.
        {"opposite pair", {3, 4, 5, 0, 1, 2, 6, 0, 2}, {2, 1}, {3, 4, 5}, {1, 0}},
        {"same winding", {3, 4, 5, 0, 1, 2, 1, 2, 0}, {2, 1}, {3, 4, 5, 0, 1, 2, 1, 2, 0}, {2, 1}},
        {"an odd edge", {0, 1, 2, 0, 2, 1, 0, 1, 3}, {3}, {0, 1, 2, 0, 2, 1, 0, 1, 3}, {3}},
        {"nothing to remove", {3, 4, 5}, {1}, {3, 4, 5}, {1}, false},
        // Two pairs; a third triangle joins them and makes one edge of the
        // second pair odd, which keeps that pair alone.
        {"two pairs, one odd", {0, 1, 2, 6, 0, 2, 3, 4, 5, 3, 5, 4, 0, 3, 4}, {2, 3}, {3, 4, 5, 3, 5, 4, 0, 3, 4}, {0, 3}},
        // The same with a joining triangle that has one corner on no pair.
        {"two pairs, one odd by a triangle off them", {0, 1, 2, 6, 0, 2, 3, 4, 5, 3, 5, 4, 3, 4, 7}, {2, 3},
         {3, 4, 5, 3, 5, 4, 3, 4, 7}, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool keep_weld : {false, true}) {
            m.indices = c.indices;
            std::vector<std::uint32_t> counts = c.counts;
            // A weld handed back is the positions' own; one not worked out
            // leaves nothing behind but the hashes that would have made it.
            std::vector<std::uint32_t> weld{99};
            std::vector<std::uint64_t> hashes{99};
            drop_opposite_triangle_pairs(m, counts, keep_weld ? &weld : nullptr, keep_weld ? &hashes : nullptr);
            EXPECT_EQ(m.indices, c.want_indices);
            EXPECT_EQ(counts, c.want_counts);
            if (keep_weld) {
                EXPECT_EQ(weld.empty(), !c.shares_points);
                EXPECT_EQ(hashes.empty(), c.shares_points || m.indices.size() < 6);
                if (!weld.empty()) {
                    EXPECT_EQ(weld, weld_positions_exactly(m.positions));
                }
                if (!hashes.empty()) {
                    EXPECT_EQ(weld_positions_exactly(m.positions, hashes), weld_positions_exactly(m.positions));
                }
            }
        }
    }
    std::vector<std::uint32_t> short_counts{1};
    m.indices = {0, 1, 2, 3, 4, 5};
    EXPECT_THROW(drop_opposite_triangle_pairs(m, short_counts), InternalError);
}

// A corner beyond the positions throws wherever it lies: in any lane of a
// read of twelve corners or in the triangles after the last such read, just
// past the positions or far beyond them; corners after the last whole
// triangle are not read.
TEST(DropOppositeTrianglePairs, ThrowsOnACornerBeyondThePositions)
{
    TriangleMesh m;
    for (int k = 0; k < 8; ++k) add_vertex(m, {double(k), double(k * k % 5), 0}, {0, 0, 1});
    for (std::uint32_t triangles = 2; triangles <= 14; ++triangles) {
        std::vector<std::uint32_t> indices;
        for (std::uint32_t t = 0; t < triangles; ++t) indices.insert(indices.end(), {t % 8, (t + 1) % 8, (t + 3) % 8});
        for (std::size_t at = 0; at < indices.size(); ++at) {
            for (const std::uint32_t bad : {8u, 0x80000000u, 0xffffffffu}) {
                SCOPED_TRACE(testing::Message() << triangles << " triangles, corner " << at << " is " << bad);
                m.indices = indices;
                m.indices[at] = bad;
                std::vector<std::uint32_t> counts{triangles};
                EXPECT_THROW(drop_opposite_triangle_pairs(m, counts), InternalError);
            }
        }
        m.indices = indices;
        m.indices.push_back(8);
        std::vector<std::uint32_t> counts{triangles};
        EXPECT_NO_THROW(drop_opposite_triangle_pairs(m, counts)) << triangles << " triangles and a stray corner";
    }
}

TEST(DropOppositeTrianglePairs, FindsPairsAmongTheManyTrianglesOfAFanCentre)
{
    // Vertex 0 is the smallest point of every triangle: a fan of 19, an
    // opposite pair and three triangles on one set of points (not a pair).
    TriangleMesh m;
    add_vertex(m, {0, 0, 0}, {0, 0, 1});
    for (int k = 1; k <= 24; ++k) add_vertex(m, {std::cos(0.25 * k), std::sin(0.25 * k), 0.01 * k}, {0, 0, 1});
    std::vector<std::uint32_t> fan;
    for (std::uint32_t k = 1; k <= 19; ++k) fan.insert(fan.end(), {0, k, k + 1});
    std::vector<std::uint32_t> indices = fan;
    indices.insert(indices.end(), {0, 21, 22, 0, 23, 24, 0, 22, 21, 0, 24, 23, 0, 23, 24});
    m.indices = indices;
    std::vector<std::uint32_t> counts{19, 5};
    drop_opposite_triangle_pairs(m, counts);
    std::vector<std::uint32_t> want = fan;
    want.insert(want.end(), {0, 23, 24, 0, 24, 23, 0, 23, 24});
    EXPECT_EQ(m.indices, want);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{19, 3}));
}

TEST(FanCornerNormalsPass, EachLaneOfAPairAnswersAsOneTriangleAlone)
{
    // Unit normals whose angles straddle the 40 degree bound, a few not of
    // unit length, opposed, zero or NaN.
    UnitDraws draw{99};
    const auto normal = [&] {
        const double kind = draw();
        if (kind < 0.02) return Vec3{std::nan(""), 0, 1};
        if (kind < 0.04) return Vec3{0, 0, 0};
        if (kind < 0.06) return Vec3{0, 0, -1};
        const double tilt = 0.75 * draw(), turn = 2 * kPi * draw();
        const double scale = kind < 0.1 ? 1.0 + 1e-5 : 1.0;
        return Vec3{scale * std::sin(tilt) * std::cos(turn), scale * std::sin(tilt) * std::sin(turn), scale * std::cos(tilt)};
    };
    int passing = 0;
    for (int round = 0; round < 20000; ++round) {
        SCOPED_TRACE(round);
        const Vec3 a0 = normal(), b0 = normal(), c0 = normal(), a1 = normal(), b1 = normal(), c1 = normal();
        const int both = fan_corner_normals_pass(pair_of(a0, a1), pair_of(b0, b1), pair_of(c0, c1));
        const bool first = fan_corner_normals_pass(a0, b0, c0), second = fan_corner_normals_pass(a1, b1, c1);
        EXPECT_EQ(both, (first ? 1 : 0) | (second ? 2 : 0));
        passing += first;
    }
    EXPECT_GT(passing, 2000);
    EXPECT_LT(passing, 18000);
}

// drop_opposite_triangle_pairs spelled out over ordered maps: points welded
// by their bits, triangles grouped by their sorted points, a group of two
// that is one triangle wound both ways dropped when each of its edges is used
// an even number of times by all the triangles.
void plain_drop_opposite_pairs(const TriangleMesh& m, std::vector<std::uint32_t>& indices,
                               std::vector<std::uint32_t>& counts)
{
    std::map<std::array<std::uint64_t, 3>, std::uint32_t> first;
    std::vector<std::uint32_t> weld;
    for (const Vec3& p : m.positions) {
        const std::array<std::uint64_t, 3> bits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                                                 std::bit_cast<std::uint64_t>(p.z)};
        weld.push_back(first.try_emplace(bits, static_cast<std::uint32_t>(first.size())).first->second);
    }
    const std::size_t triangles = indices.size() / 3;
    const auto tri = [&](std::size_t t) {
        return std::array<std::uint32_t, 3>{weld[indices[3 * t]], weld[indices[3 * t + 1]], weld[indices[3 * t + 2]]};
    };
    std::map<std::array<std::uint32_t, 3>, std::vector<std::size_t>> groups;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t < triangles; ++t) {
        std::array<std::uint32_t, 3> sorted = tri(t);
        for (int k = 0; k < 3; ++k) ++uses[std::minmax(sorted[k], sorted[(k + 1) % 3])];
        std::sort(sorted.begin(), sorted.end());
        groups[sorted].push_back(t);
    }
    std::vector<bool> dropped(triangles, false);
    for (const auto& [points, group] : groups) {
        if (group.size() != 2) continue;
        const std::array<std::uint32_t, 3> a = tri(group[0]), b = tri(group[1]);
        if (a[0] == a[1] || a[1] == a[2] || a[0] == a[2]) continue;
        const bool reversed = (b[0] == a[0] && b[1] == a[2]) || (b[1] == a[0] && b[2] == a[2]) || (b[2] == a[0] && b[0] == a[2]);
        bool even = true;
        for (int k = 0; k < 3; ++k) even = even && uses[std::minmax(a[k], a[(k + 1) % 3])] % 2 == 0;
        if (reversed && even) dropped[group[0]] = dropped[group[1]] = true;
    }
    std::vector<std::uint32_t> kept;
    std::size_t t = 0;
    for (std::uint32_t& count : counts) {
        std::uint32_t face_kept = 0;
        for (std::uint32_t k = 0; k < count; ++k, ++t) {
            if (dropped[t]) continue;
            kept.insert(kept.end(), indices.begin() + 3 * t, indices.begin() + 3 * t + 3);
            ++face_kept;
        }
        count = face_kept;
    }
    indices = kept;
}

TEST(DropOppositeTrianglePairs, DropsWhatAPlainSearchDropsOnRandomMeshes)
{
    // Few points, some repeated at vertices of their own, and many triangles:
    // point sets shared by one, two or more triangles, pairs wound alike and
    // opposite, degenerate triangles, and opposite pairs alone on points of
    // their own, which go. The last seeds make about as many triangles as
    // 16-bit slots number, the last two an opposite pair of their own: the
    // largest triangle number filed must be found again.
    for (std::uint64_t seed = 1; seed <= 15; ++seed) {
        SCOPED_TRACE(seed);
        UnitDraws draw{seed};
        const auto below = [&](std::uint32_t n) { return std::min(n - 1, static_cast<std::uint32_t>(draw() * n)); };
        TriangleMesh m;
        for (int k = 0; k < 24; ++k) add_vertex(m, {draw(), draw(), k % 2 == 0 ? 0.0 : -0.0}, {0, 0, 1});
        for (int k = 0; k < 8; ++k) add_vertex(m, m.positions[below(24)], {0, 0, 1});
        const std::uint32_t shared = static_cast<std::uint32_t>(m.positions.size());
        std::vector<std::uint32_t> indices;
        const std::size_t triangles = seed > 12 ? 65522 + seed : 200 + 400 * (seed % 4);
        while (indices.size() < 3 * triangles) {
            const std::uint32_t a = below(shared), b = below(shared), c = below(shared);
            const double kind = draw();
            if (kind < 0.1) {
                // An opposite pair on three points of its own.
                const std::uint32_t p = add_vertex(m, {draw() + 2, draw(), 0}, {0, 0, 1});
                const std::uint32_t q = add_vertex(m, {draw() + 2, draw(), 1}, {0, 0, 1});
                const std::uint32_t r = add_vertex(m, {draw() + 2, draw(), 2}, {0, 0, 1});
                indices.insert(indices.end(), {p, q, r, q, p, r});
            } else if (kind < 0.3) {
                indices.insert(indices.end(), {a, b, c, b, a, c});
            } else {
                indices.insert(indices.end(), {a, b, kind < 0.35 ? a : c});
            }
        }
        if (seed > 12) {
            indices.resize(3 * (triangles - 2));
            const std::uint32_t p = add_vertex(m, {5, 0, 0}, {0, 0, 1});
            const std::uint32_t q = add_vertex(m, {6, 0, 0}, {0, 0, 1});
            const std::uint32_t r = add_vertex(m, {5, 1, 0}, {0, 0, 1});
            indices.insert(indices.end(), {p, q, r, q, p, r});
        }
        std::vector<std::uint32_t> counts;
        for (std::size_t left = indices.size() / 3; left > 0;) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left, 1 + below(300)));
            counts.push_back(count);
            left -= count;
        }
        std::vector<std::uint32_t> want_indices = indices;
        std::vector<std::uint32_t> want_counts = counts;
        plain_drop_opposite_pairs(m, want_indices, want_counts);
        EXPECT_LT(want_indices.size(), indices.size());
        m.indices = indices;
        std::vector<std::uint32_t> weld;
        drop_opposite_triangle_pairs(m, counts, &weld);
        EXPECT_EQ(m.indices, want_indices);
        EXPECT_EQ(counts, want_counts);
        EXPECT_EQ(weld, weld_positions_exactly(m.positions));
    }
}

}  // namespace
}  // namespace morvalden
