// The level-of-detail chain: one simplifier advanced to a quarter of the
// previous target per level.

#include "lod/lod_chain.h"

#include <gtest/gtest.h>

#include "lod/simplifier.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

TEST(LodChain, LevelsAreTheSimplificationsToAQuarterOfThePreviousTarget)
{
    // 5 x 10 cells: 100 triangles, targets 25, 6 and 1. Each level equals one
    // simplification straight to its target.
    struct Case {
        const char* name;
        TriangleMesh mesh;
        // Each target is the one before divided by four, rounded down but never below 1: 150 gives
        // 37, 9 and 2.
        std::size_t targets[3];
    };
    TriangleMesh wavy = fixtures::wavy_sheet(10);
    wavy.indices.resize(450);  // 150 triangles
    Case cases[] = {
        {"100 triangles", fixtures::flat_grid(5, 10), {25, 6, 1}},
        {"150 wavy triangles", wavy, {37, 9, 2}},
        {"3 triangles", fixtures::flat_grid(3, 1), {1, 1, 1}},
        {"sphere of 440", fixtures::closed_sphere(12, 20), {110, 27, 6}},
    };
    // Nine indices leave three triangles, whose quarter rounds down to 0, so this row tests the
    // floor of 1.
    cases[2].mesh.indices.resize(9);
    for (const Case& c : cases) {
        const std::vector<LodLevel> chain = build_lod_chain(c.mesh, 3);
        ASSERT_EQ(chain.size(), 3u) << c.name;
        for (std::size_t level = 0; level < 3; ++level) {
            // The direct run starts again from the full mesh, so any state the chain carries
            // wrongly from level to level shows up as a difference.
            const SimplifiedMesh direct = simplify_mesh(c.mesh, c.targets[level], {});
            EXPECT_EQ(chain[level], (LodLevel{direct.indices, direct.error})) << c.name << " level " << level + 1;
            EXPECT_LE(chain[level].indices.size() / 3, c.targets[level]) << c.name << " level " << level + 1;
        }
        // Neighbouring levels may be equal, as in the three-triangle row where all targets are 1,
        // so neither comparison is strict.
        for (std::size_t level = 1; level < 3; ++level) {
            EXPECT_LE(chain[level].indices.size(), chain[level - 1].indices.size()) << c.name;
            EXPECT_GE(chain[level].error, chain[level - 1].error) << c.name;
        }
    }
}

TEST(LodChain, NoValidTriangleGivesEmptyLevels)
{
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}};
    // The first triangle repeats a corner and the second names vertex 5 of two, yet the chain must
    // still have its three levels.
    mesh.indices = {0, 1, 1, 0, 1, 5};
    const std::vector<LodLevel> empty(3);
    EXPECT_EQ(build_lod_chain(mesh, 3), empty);
    EXPECT_EQ(build_lod_chain(TriangleMesh{}, 3), empty);
    EXPECT_TRUE(build_lod_chain(fixtures::cube_mesh(), 0).empty());
}

}  // namespace
}  // namespace morvalden
