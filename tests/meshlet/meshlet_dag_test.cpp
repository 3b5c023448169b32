// The meshlet hierarchy: levels, children, groups and error bounds.

#include "meshlet/meshlet_dag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/point_hash.h"
#include "meshlet/meshlet_split.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// Properties every hierarchy has: caps, levels in runs, children in the
// level just below, parents' errors at least their children's.
void expect_well_formed(const std::vector<Meshlet>& dag, std::uint32_t max_triangles, std::uint32_t max_vertices,
                        const char* name)
{
    std::uint32_t level = 0;
    std::map<std::uint32_t, std::size_t> first_of_level{{0, 0}};
    for (std::size_t i = 0; i < dag.size(); ++i) {
        const Meshlet& m = dag[i];
        EXPECT_LE(m.mesh.triangle_count(), max_triangles) << name;
        EXPECT_LE(m.mesh.positions.size(), max_vertices) << name;
        ASSERT_TRUE(m.level == level || m.level == level + 1) << name << " meshlet " << i;
        if (m.level == level + 1) {
            level = m.level;
            first_of_level[level] = i;
        }
        if (m.level == 0) {
            EXPECT_TRUE(m.children.empty()) << name;
            EXPECT_EQ(m.group, i) << name;
            continue;
        }
        ASSERT_FALSE(m.children.empty()) << name;
        EXPECT_LE(m.children.size(), 16u) << name;
        EXPECT_EQ(m.mesh.normals.size(), m.mesh.positions.size()) << name;
        for (const std::uint32_t c : m.children) {
            ASSERT_LT(c, i) << name;
            EXPECT_EQ(dag[c].level + 1, m.level) << name;
            EXPECT_GE(m.error, dag[c].error) << name;
        }
    }
}

TEST(MeshletDag, HierarchiesAreWellFormed)
{
    struct Case {
        const char* name;
        TriangleMesh mesh;
        std::uint32_t max_triangles, max_vertices;
    };
    const Case cases[] = {
        {"sphere", fixtures::closed_sphere(40, 64), 64, 96},
        {"wavy sheet", fixtures::wavy_sheet(40), 124, 64},
        {"small caps", fixtures::closed_sphere(12, 16), 8, 12},
        {"cylinder", fixtures::closed_cylinder(48, 1.0, 8.0), 32, 64},
    };
    for (const Case& c : cases) {
        const std::vector<Meshlet> dag = build_meshlet_dag(c.mesh, c.max_triangles, c.max_vertices);
        const std::vector<Meshlet> flat = split_into_meshlets(c.mesh, c.max_triangles, c.max_vertices);
        ASSERT_GT(dag.size(), flat.size()) << c.name;
        EXPECT_TRUE(std::equal(flat.begin(), flat.end(), dag.begin())) << c.name;
        expect_well_formed(dag, c.max_triangles, c.max_vertices, c.name);
        // Every level above 0 holds fewer triangles than the one below, and some error grew.
        std::map<std::uint32_t, std::size_t> triangles;
        for (const Meshlet& m : dag) triangles[m.level] += m.mesh.triangle_count();
        for (const auto& [level, count] : triangles) {
            if (level > 0) {
                EXPECT_LT(count, triangles[level - 1]) << c.name;
            }
        }
        EXPECT_GT(dag.back().error, 0.0) << c.name;
        // Meshlets of level 0 without normals in the source; above, (0, 0, 1) everywhere.
        for (const Meshlet& m : dag) {
            if (m.level == 0) {
                EXPECT_EQ(m.mesh.normals.empty(), c.mesh.normals.empty()) << c.name;
            } else if (c.mesh.normals.empty()) {
                for (const Vec3 n : m.mesh.normals) EXPECT_EQ(n, (Vec3{0, 0, 1})) << c.name;
            }
        }
    }
}

TEST(MeshletDag, FewerThanTwoMeshletsGiveTheFlatResult)
{
    const TriangleMesh cube = fixtures::cube_mesh();
    EXPECT_EQ(build_meshlet_dag(cube, 12, 36), split_into_meshlets(cube, 12, 36));
    EXPECT_EQ(build_meshlet_dag(cube, 12, 36).size(), 1u);
    EXPECT_TRUE(build_meshlet_dag(TriangleMesh{}, 12, 36).empty());
    EXPECT_TRUE(build_meshlet_dag(cube, 0, 36).empty());
}

TEST(MeshletDag, TwoMeshletsMakeOneGroupAndStop)
{
    // 8 x 4 cells, 64 triangles in two meshlets of 32: one group of both.
    const TriangleMesh grid = fixtures::flat_grid(8, 4);
    const std::vector<Meshlet> dag = build_meshlet_dag(grid, 32, 96);
    ASSERT_GE(dag.size(), 3u);
    EXPECT_EQ(dag[0].level, 0u);
    EXPECT_EQ(dag[1].level, 0u);
    // 64 triangles simplified to 32 fit one meshlet: building stops there.
    ASSERT_EQ(dag.size(), 3u);
    EXPECT_EQ(dag[2].level, 1u);
    EXPECT_EQ(dag[2].group, 0u);
    EXPECT_EQ(dag[2].children, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_LE(dag[2].mesh.triangle_count(), 32u);
}

TEST(MeshletDag, SeventeenMeshletsGroupAsSixteenAndOne)
{
    // A strip of 17 x 1 cells with one cell per meshlet, laid out along x.
    const TriangleMesh strip = fixtures::flat_grid(17, 1);
    const std::vector<Meshlet> flat = split_into_meshlets(strip, 2, 6);
    ASSERT_EQ(flat.size(), 17u);
    const std::vector<Meshlet> dag = build_meshlet_dag(strip, 2, 6);
    expect_well_formed(dag, 2, 6, "strip");
    std::set<std::uint32_t> children;
    for (const Meshlet& m : dag) {
        if (m.level != 1) continue;
        EXPECT_EQ(m.group, 0u);
        EXPECT_EQ(m.children.size(), 16u);
        children.insert(m.children.begin(), m.children.end());
    }
    EXPECT_EQ(children.size(), 16u);
    // The one left over is the meshlet farthest along x, and nothing replaces it.
    std::uint32_t alone = 0;
    for (std::uint32_t i = 0; i < 17; ++i)
        if (!children.count(i)) alone = i;
    EXPECT_EQ(flat[alone].bounds_max.x, 17.0);
}

TEST(MeshletDag, PositionsSharedBetweenGroupsAreLocked)
{
    // 32 cells in a row, one cell per meshlet: two groups of 16 that meet at
    // x = 16. The seam's two points are in both groups and must stay; the
    // strip's far ends are in one group only and may go.
    const TriangleMesh strip = fixtures::flat_grid(32, 1);
    const std::vector<Meshlet> dag = build_meshlet_dag(strip, 2, 6);
    std::set<PointKey> level_one;
    for (const Meshlet& m : dag)
        if (m.level == 1)
            for (const Vec3 p : m.mesh.positions) level_one.insert(point_key(p));
    ASSERT_FALSE(level_one.empty());
    EXPECT_TRUE(level_one.count(point_key({16, 0, 0})));
    EXPECT_TRUE(level_one.count(point_key({16, 1, 0})));
}

TEST(MeshletDag, ZeroAndNegativeZeroAreNeitherWeldedNorShared)
{
    // Two flat squares that meet at x = 0, the left one writing its seam as
    // -0: two meshlets, one group. Welded by value the seam would be one
    // line; by bits it stays two, and both sides keep their own corners.
    TriangleMesh left = fixtures::flat_grid(4, 4);
    TriangleMesh right = fixtures::flat_grid(4, 4);
    for (Vec3& p : left.positions) p.x = p.x == 4.0 ? -0.0 : p.x - 4.0;
    TriangleMesh both = left;
    const auto offset = static_cast<std::uint32_t>(both.positions.size());
    both.positions.insert(both.positions.end(), right.positions.begin(), right.positions.end());
    for (const std::uint32_t i : right.indices) both.indices.push_back(i + offset);
    const std::vector<Meshlet> flat = split_into_meshlets(both, 32, 96);
    ASSERT_EQ(flat.size(), 2u);
    const std::vector<Meshlet> dag = build_meshlet_dag(both, 32, 96);
    bool negative = false, positive = false;
    for (const Meshlet& m : dag) {
        if (m.level != 1) continue;
        for (const Vec3 p : m.mesh.positions) {
            if (p.x == 0.0 && p.y == 0.0) (std::signbit(p.x) ? negative : positive) = true;
        }
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
}

}  // namespace
}  // namespace morvalden
