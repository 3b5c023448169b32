#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "core/error.h"
#include "core/mesh/mesh_weld.h"

namespace morvalden {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
using Indices = std::vector<std::uint32_t>;

TriangleMesh mesh_of(std::vector<Vec3> positions, Indices indices = {})
{
    TriangleMesh m;
    m.positions = std::move(positions);
    m.indices = std::move(indices);
    return m;
}

// The weld of the positions kept on the grid by a last vertex that is not a
// number: it merges with nothing, no triangle names it, and it is taken off
// after. The reference of the weld's shortcuts.
TriangleMesh welded_on_the_grid(TriangleMesh mesh, double tolerance)
{
    mesh.positions.push_back({kNaN, 0, 0});
    weld_mesh_positions(mesh, tolerance);
    mesh.positions.pop_back();
    return mesh;
}

// A mesh whose vertices lie no closer than two cells apart skips the grid. A
// vertex that is not a number, unreferenced and last, keeps the weld on the
// grid (it merges with nothing and stays last): both ways must weld the rest
// alike. Vertices far apart get a few partners placed around them in every
// direction, some within the tolerance, some in neighbouring cells farther
// away; a shifted mesh has keys too large for the sorted search. Some meshes
// get many partners, some of them exact copies, and some a crowd of copies
// of one vertex (a pole): only the vertices with a neighbour then go through
// the grid, and the rest must keep their places among them.
TEST(MeshWeld, MeshesWithoutNeighbouringVerticesWeldAsOnTheGrid)
{
    std::mt19937 rng(20240611);
    const double tolerance = 0.01;
    int kept_as_they_were = 0, rebuilt = 0;
    for (int round = 0; round < 600; ++round) {
        const double spacing = round % 2 ? 0.021 : 0.3;
        const auto count = static_cast<std::uint32_t>(2 + rng() % 40);
        std::uniform_int_distribution<int> lattice(0, 40);
        std::uniform_real_distribution<double> near(-1.3 * tolerance, 1.3 * tolerance);
        const Vec3 shift{round % 7 == 0 ? 1e5 : 3.0, -7.0, 0.25};
        std::vector<Vec3> points;
        for (std::uint32_t i = 0; i < count; ++i) {
            points.push_back(Vec3{lattice(rng) * spacing, lattice(rng) * spacing, lattice(rng) * spacing} + shift);
        }
        const auto partners = round % 3 == 0 ? rng() % (count + 1) : rng() % 4;
        const auto crowd = round % 5 == 0 ? 12u : 0u;
        const Vec3 pole = points[rng() % points.size()];
        for (std::uint32_t k = 0; k < partners + crowd; ++k) {
            const Vec3 base = k < partners ? points[rng() % points.size()] : pole;
            const bool copy = k >= partners || rng() % 3 == 0;
            points.insert(points.begin() + static_cast<std::ptrdiff_t>(rng() % (points.size() + 1)),
                          copy ? base : base + Vec3{near(rng), near(rng), near(rng)});
        }
        const auto total = static_cast<std::uint32_t>(points.size());
        TriangleMesh mesh;
        for (std::uint32_t i = 0; i < total; ++i) {
            mesh.positions.push_back(points[i]);
            mesh.normals.push_back({0, 0, (i % 2) ? 1.0 : -1.0});
            mesh.uvs.push_back({points[i].x, points[i].y});
        }
        for (std::uint32_t t = 0; t < 3 * total; ++t) mesh.indices.push_back(static_cast<std::uint32_t>(rng() % total));
        for (const bool attributes : {false, true}) {
            TriangleMesh on_grid = mesh;
            on_grid.positions.push_back({kNaN, 0, 0});
            on_grid.normals.push_back({0, 0, 1});
            on_grid.uvs.push_back({0, 0});
            weld_mesh(on_grid, attributes, tolerance);
            ASSERT_EQ(on_grid.positions.back().x != on_grid.positions.back().x, true);
            on_grid.positions.pop_back();
            on_grid.normals.pop_back();
            on_grid.uvs.pop_back();

            TriangleMesh welded = mesh;
            weld_mesh(welded, attributes, tolerance);
            ASSERT_EQ(welded, on_grid) << "round " << round << (attributes ? " with attributes" : "");
        }
        TriangleMesh welded = mesh;
        TriangleMesh input;
        if (weld_mesh_positions_keeping_input(welded, tolerance, input)) {
            ++rebuilt;
            EXPECT_EQ(input, mesh) << "round " << round;
        } else {
            ++kept_as_they_were;
            EXPECT_EQ(input, TriangleMesh{}) << "round " << round;
            EXPECT_EQ(welded.positions, mesh.positions);
        }
        TriangleMesh plain = mesh;
        weld_mesh_positions(plain, tolerance);
        EXPECT_EQ(welded, plain) << "round " << round;
    }
    // Both ways were taken.
    EXPECT_GT(kept_as_they_were, 60);
    EXPECT_GT(rebuilt, 100);
}

// Vertices many cells apart and one partner placed near one of them, in any
// direction, from inside its cell to a few cells off: the first look that
// finds no vertex close enough to another to merge must not miss the pair,
// wherever along its oblique line the two fall (the last of its stretches is
// followed by the first). The weld forced onto the grid by a vertex that is
// not a number is the reference.
TEST(MeshWeld, OnePartnerAmongDistantVerticesWeldsAsOnTheGrid)
{
    std::mt19937 rng(9127);
    const double tolerance = 0.001;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int merged = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto count = static_cast<std::uint32_t>(2 + rng() % 60);
        std::uniform_int_distribution<int> lattice(0, 5000);
        std::vector<Vec3> points;
        for (std::uint32_t i = 0; i < count; ++i) {
            points.push_back(Vec3{lattice(rng) * 0.02, lattice(rng) * 0.02, lattice(rng) * 0.02});
        }
        Vec3 direction{unit(rng), unit(rng), unit(rng)};
        direction = direction * (1.0 / length(direction));
        const double cells = std::array<double, 6>{0.3, 0.9, 1.0, 1.4, 2.5, 4.0}[round % 6];
        points.push_back(points[rng() % count] + direction * (cells * tolerance));
        TriangleMesh mesh;
        mesh.positions = points;
        for (std::uint32_t t = 0; t < 3 * count; ++t) mesh.indices.push_back(static_cast<std::uint32_t>(rng() % (count + 1)));
        TriangleMesh welded = mesh;
        weld_mesh_positions(welded, tolerance);
        ASSERT_EQ(welded, welded_on_the_grid(mesh, tolerance)) << "round " << round;
        merged += welded.positions.size() < mesh.positions.size();
    }
    EXPECT_GT(merged, 500);
}

// A crowd of copies around one point among many distant vertices, of every
// size from none to past the pairs the first look keys before it leaves the
// crowd to the sorted search, some copies nudged within the tolerance and
// some a few cells off: either way the weld is the one the grid gives.
TEST(MeshWeld, CrowdAroundOnePointWeldsAsOnTheGrid)
{
    std::mt19937 rng(4417);
    const double tolerance = 0.001;
    std::uniform_int_distribution<int> lattice(0, 4000);
    std::uniform_real_distribution<double> nudge(-2.5 * tolerance, 2.5 * tolerance);
    for (std::uint32_t crowd = 0; crowd < 40; ++crowd) {
        TriangleMesh mesh;
        for (int i = 0; i < 120; ++i) {
            mesh.positions.push_back(Vec3{lattice(rng) * 0.02, lattice(rng) * 0.02, lattice(rng) * 0.02});
        }
        const Vec3 pole = mesh.positions[7];
        for (std::uint32_t k = 0; k < crowd; ++k) {
            const Vec3 copy = k % 3 == 0 ? pole : pole + Vec3{nudge(rng), nudge(rng), nudge(rng)};
            mesh.positions.insert(mesh.positions.begin() + static_cast<std::ptrdiff_t>(rng() % mesh.positions.size()), copy);
        }
        const auto total = static_cast<std::uint32_t>(mesh.positions.size());
        for (std::uint32_t t = 0; t < 3 * total; ++t) mesh.indices.push_back(static_cast<std::uint32_t>(rng() % total));
        TriangleMesh welded = mesh;
        weld_mesh_positions(welded, tolerance);
        ASSERT_EQ(welded, welded_on_the_grid(mesh, tolerance)) << "crowd of " << crowd;
    }
}

TEST(MeshWeld, EmptyMeshIsLeftAsItIs)
{
    TriangleMesh m;
    m.normals = {{0, 0, 1}};
    m.indices = {0, 1, 2, 5};
    weld_mesh_with_attributes(m, 0.1);
    EXPECT_EQ(m.indices, (Indices{0, 1, 2, 5}));
    EXPECT_EQ(m.normals.size(), 1u);
}

TEST(MeshWeld, SquareOfSixVerticesWeldsToFour)
{
    for (const bool attributes : {false, true}) {
        TriangleMesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
        m.normals.assign(6, {0, 0, 1});
        m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        m.has_uvs = true;
        weld_mesh(m, attributes, 1e-6);
        ASSERT_EQ(m.positions.size(), 4u);
        EXPECT_EQ(m.positions[3], (Vec3{0, 1, 0}));
        EXPECT_EQ(m.indices, (Indices{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(m.normals.size(), 4u);
        EXPECT_EQ(m.uvs.size(), 4u);
        EXPECT_EQ(m.uvs[3], (Vec2{0, 1}));
        EXPECT_TRUE(m.colors.empty());
        EXPECT_TRUE(m.has_uvs);
    }
}

TEST(MeshWeld, AttributeKeysDecideWhetherCoincidentVerticesMerge)
{
    struct Case {
        const char* name;
        bool attributes;
        Vec3 second_normal;
        std::size_t expected_vertices;
    };
    const Case cases[] = {
        {"different normals, attributes on", true, {1, 0, 0}, 2},
        {"different normals, attributes off", false, {1, 0, 0}, 1},
        {"0.4 thousandths rounds to the same key", true, {0, 0.0004, 1}, 1},
        {"0.6 thousandths rounds to the next key", true, {0, 0.0006, 1}, 2},
    };
    for (const Case& c : cases) {
        TriangleMesh m = mesh_of({{1, 2, 3}, {1, 2, 3}});
        m.normals = {{0, 0, 1}, c.second_normal};
        weld_mesh(m, c.attributes, 0.01);
        EXPECT_EQ(m.positions.size(), c.expected_vertices) << c.name;
        ASSERT_EQ(m.normals.size(), c.expected_vertices) << c.name;
        EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1})) << c.name;  // the first vertex's attributes are kept
    }

    // Texture seams and colours survive the attribute flavour; absent colours
    // count as opaque white.
    TriangleMesh seam = mesh_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    seam.uvs = {{0, 0.5}, {1, 0.5}, {0, 0.5}};
    weld_mesh_with_attributes(seam, 0.01);
    EXPECT_EQ(seam.positions.size(), 2u);

    TriangleMesh colored = mesh_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    colored.colors = {{1, 1, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 0.9999f}};
    weld_mesh_with_attributes(colored, 0.01);
    EXPECT_EQ(colored.positions.size(), 2u);
    EXPECT_EQ(colored.colors.size(), 2u);
}

TEST(MeshWeld, CrowdedCellMatchesEachAttributeKeyToItsFirstVertex)
{
    // The apex of a fan: 40 normals at one point, each met three times in a
    // scrambled order, before and after the cell holds many vertices; every
    // corner goes to the first vertex with its normal.
    constexpr std::uint32_t kNormals = 40;
    std::vector<std::uint32_t> order;
    for (std::uint32_t round = 0; round < 3; ++round) {
        for (std::uint32_t k = 0; k < kNormals; ++k) order.push_back((k * 7 + round * 13) % kNormals);
    }
    TriangleMesh m = mesh_of({{5, 0, 0}, {0, 5, 0}});
    m.normals = {{0, 0, 1}, {0, 0, 1}};
    for (const std::uint32_t k : order) {
        const double angle = 0.15 * k;
        m.positions.push_back({0, 0, 0});
        m.normals.push_back({std::cos(angle), std::sin(angle), 0});
        m.indices.insert(m.indices.end(), {0, 1, static_cast<std::uint32_t>(m.positions.size() - 1)});
    }
    weld_mesh_with_attributes(m, 0.01);
    ASSERT_EQ(m.positions.size(), 2 + kNormals);
    ASSERT_EQ(m.indices.size(), 3 * order.size());
    std::vector<std::uint32_t> first_vertex(kNormals, 0);
    for (std::uint32_t k = 0; k < kNormals; ++k) first_vertex[order[k]] = 2 + k;  // the first round meets each once
    for (std::size_t t = 0; t < order.size(); ++t) {
        const std::uint32_t apex = m.indices[3 * t + 2];
        EXPECT_EQ(apex, first_vertex[order[t]]) << t;
        EXPECT_EQ(m.normals[apex].x, std::cos(0.15 * order[t])) << t;
    }
}

TEST(MeshWeld, NonPositiveOrNanToleranceUsesTheSmallestCell)
{
    for (const double tolerance : {0.0, -1.0, kNaN}) {
        // Same cell as the first vertex; beyond 1e-12 of it; in the next cell but within 1e-12.
        TriangleMesh m = mesh_of({{0, 0, 0}, {0.4e-12, 0, 0}, {1.4e-12, 0, 0}, {0, 0.9e-12, 0}});
        weld_mesh_positions(m, tolerance);
        ASSERT_EQ(m.positions.size(), 2u) << tolerance;
        EXPECT_EQ(m.positions[1], (Vec3{1.4e-12, 0, 0}));
    }
}

TEST(MeshWeld, DistanceOfExactlyTheToleranceMerges)
{
    struct Case {
        double offset;
        std::size_t expected_vertices;
    };
    const Case cases[] = {{0.25, 1}, {std::nextafter(0.25, 1.0), 2}, {-0.25, 1}, {0.3, 2}};
    for (const Case& c : cases) {
        TriangleMesh m = mesh_of({{0, 0, 0}, {c.offset, 0, 0}});
        weld_mesh_positions(m, 0.25);
        EXPECT_EQ(m.positions.size(), c.expected_vertices) << c.offset;
    }
    // In the diagonal neighbour cell (distance 0.5 * sqrt(2) > 0.5): no merge.
    TriangleMesh diagonal = mesh_of({{0, 0, 0}, {0.5, 0.5, 0}});
    weld_mesh_positions(diagonal, 0.5);
    EXPECT_EQ(diagonal.positions.size(), 2u);
}

TEST(MeshWeld, NearSearchTakesTheNearestAndTheFirstOnTies)
{
    // Vertices at 0 (cell 0) and 1.6 (cell 2); the probe lies in the empty cell 1.
    for (const auto& [probe, expected] : {std::pair{0.8, 0u}, std::pair{0.81, 1u}, std::pair{0.79, 0u}}) {
        TriangleMesh m = mesh_of({{0, 0, 0}, {1.6, 0, 0}, {probe, 0, 0}, {0, 5, 0}, {0, -5, 0}}, {2, 3, 4});
        weld_mesh_positions(m, 1.0);
        ASSERT_EQ(m.positions.size(), 4u);
        EXPECT_EQ(m.indices, (Indices{expected, 2, 3})) << probe;
    }
}

TEST(MeshWeld, TrianglesCollapsingInOneCellAreDropped)
{
    TriangleMesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.001, 0.001, 0}, {1.01, 0, 0}, {0, 0.01, 0}},
                             {0, 1, 2, 0, 3, 1, 3, 4, 5, 1, 2});
    m.normals = {{0, 0, 1}};  // shorter than the positions: comes out empty
    m.colors.assign(6, {0.5f, 0.5f, 0.5f, 1.0f});
    weld_mesh_positions(m, 0.1);
    // Vertex 3 and 5 join vertex 0, vertex 4 joins vertex 1: only the first
    // triangle survives, the trailing partial triangle goes too.
    EXPECT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.indices, (Indices{0, 1, 2}));
    EXPECT_TRUE(m.normals.empty());
    EXPECT_EQ(m.colors.size(), 3u);

    // A sliver narrower than the cell goes even when its corners keep apart
    // through their attributes.
    TriangleMesh sliver = mesh_of({{0, 0, 0}, {0.01, 0, 0}, {5, 0, 0}}, {0, 1, 2});
    sliver.normals = {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    weld_mesh_with_attributes(sliver, 0.1);
    EXPECT_EQ(sliver.positions.size(), 3u);
    EXPECT_TRUE(sliver.indices.empty());
}

TEST(MeshWeld, IndexOutOfRangeAbortsAndLeavesTheMesh)
{
    TriangleMesh m = mesh_of({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {1, 2, 3, 0, 2, 4});
    EXPECT_THROW(weld_mesh_positions(m, 0.1), InternalError);
    EXPECT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.indices, (Indices{1, 2, 3, 0, 2, 4}));

    // The third corner is read only when the first two stay apart.
    TriangleMesh collapsed = mesh_of({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {0, 1, 9});
    weld_mesh_positions(collapsed, 0.1);
    EXPECT_TRUE(collapsed.indices.empty());
    TriangleMesh first_two = mesh_of({{0, 0, 0}, {1, 0, 0}}, {0, 7, 1});
    EXPECT_THROW(weld_mesh_positions(first_two, 0.1), InternalError);
}

TEST(MeshWeld, SaturatedCellKeysNeverMergeDistantVertices)
{
    struct Case {
        const char* name;
        double tolerance;
        Vec3 a, b, third;
    };
    // Each pair is far apart but, offset from the first vertex at the origin,
    // saturates the same key components.
    const Case cases[] = {
        {"zero tolerance far from the origin", 0.0, {1e8, 0, 0}, {2e8, 0, 0}, {1e8, 1, 0}},
        {"not-a-number tolerance", kNaN, {0, -3e7, 1e7}, {0, -9e7, 1e7}, {0, -3e7 + 1, 1e7}},
        {"huge coordinates", 1.0, {1e300, 1e300, 0}, {5e299, 1e300, 0}, {1e300, 0, 0}},
        {"infinite coordinates", 1.0, {std::numeric_limits<double>::infinity(), 0, 0},
         {std::numeric_limits<double>::max(), 0, 0}, {std::numeric_limits<double>::infinity(), 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh m = mesh_of({{0, 0, 0}, c.a, c.b, c.third, c.b}, {1, 2, 3});
        weld_mesh_positions(m, c.tolerance);
        // The repeated far vertex still merges through the distance test.
        EXPECT_EQ(m.positions.size(), 4u);
        // The triangle has no corners in a common cell.
        EXPECT_EQ(m.indices, (Indices{1, 2, 3}));
    }
}

TEST(MeshWeld, NonFiniteFirstVertexDoesNotCollapseTheGrid)
{
    // With the grid taken from a not-a-number first vertex, every x offset would
    // be meaningless and (0, 0, 0) and (100, 0, 0) would share one cell.
    TriangleMesh m = mesh_of({{kNaN, 0, 0}, {0, 0, 0}, {100, 0, 0}, {0, 1, 0}, {kNaN, 0, 0}}, {1, 2, 3, 0, 1, 4});
    weld_mesh_positions(m, 1e-6);
    EXPECT_EQ(m.positions.size(), 5u);  // not-a-number positions never pass the distance test
    EXPECT_EQ(m.indices, (Indices{1, 2, 3, 0, 1, 4}));

    // The grid still starts at the first finite coordinates, so two vertices in
    // one cell merge even beyond the tolerance, as they would without the first vertex.
    TriangleMesh same_cell = mesh_of({{kNaN, 0, 0}, {0, -0.49, -0.49}, {0.49, 0.49, 0.49}});
    weld_mesh_positions(same_cell, 1.0);
    EXPECT_EQ(same_cell.positions.size(), 2u);
}

TEST(MeshWeld, InfiniteToleranceLeavesNoTriangleWhateverTheCoordinates)
{
    // One cell of infinite size holds every vertex: every triangle has two
    // corners in it. Infinite and not-a-number coordinates are no exception,
    // though their offsets times the zero scale are not numbers.
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {kNaN, inf, -inf, 0.0, -3.5, 1e300, 7.25};
    std::mt19937_64 random(21);
    std::uniform_int_distribution<std::size_t> value(0, std::size(values) - 1);
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        TriangleMesh m;
        for (int i = 0; i < 24; ++i) m.positions.push_back({values[value(random)], values[value(random)], values[value(random)]});
        std::uniform_int_distribution<std::uint32_t> corner(0, 23);
        for (int k = 0; k < 3 * 16; ++k) m.indices.push_back(corner(random));
        m.normals.assign(24, {0, 0, 1});
        m.normals[5] = {1, 0, 0};  // a second attribute key
        TriangleMesh positions_only = m;
        weld_mesh_positions(positions_only, inf);
        EXPECT_TRUE(positions_only.indices.empty());
        EXPECT_EQ(positions_only.positions.size(), 1u);
        weld_mesh_with_attributes(m, inf);
        EXPECT_TRUE(m.indices.empty());
        EXPECT_EQ(m.positions.size(), 2u);
    }
}

}  // namespace
}  // namespace morvalden
