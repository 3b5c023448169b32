/*
 * Checks how trimmed faces become triangles: the triangle budget, the test for slivers, the choice
 * of a meshing method for each piece, and the joining of faces into one mesh. Small made-up
 * surfaces drive the tests on single pieces, while whole B-reps go through face preparation before
 * they are meshed. The last test takes the single-threaded output as the reference and requires
 * the same from several threads and from any order in which faces are claimed, with and without a
 * tight budget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brep_tessellation/face/face_mesher.h"
#include "brep_tessellation/face/interior_sampling.h"
#include "brep_tessellation/face/structured_grid.h"
#include "brep_tessellation/tessellation.h"
#include "core/work_pool.h"
#include "support/fake_uv_surface.h"
#include "support/tessellation_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::FakeUvSurface;

// Evaluates the surface at every (u, v) corner, so that the two lists of the outer loop match
// index by index. The boundary has no holes.
FaceBoundary loop_of(const UvSurface& s, const std::vector<Vec2>& uv)
{
    FaceBoundary b;
    b.outer_uv = uv;
    for (const Vec2& p : uv) b.outer_points.push_back(s.point(p.x, p.y));
    return b;
}

TEST(FaceMesher, TriangleBudgetIsTwoThousandPerFaceAndAtLeastAMillion)
{
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The floor holds up to 500 faces, since 500 * 2000 is exactly a million; 501 faces give
    // 1002000. In the last case the product would pass 64 bits, and the result stays at the
    // maximum instead of wrapping.
    EXPECT_EQ(face_mesher_triangle_budget(0), 1000000u);
    EXPECT_EQ(face_mesher_triangle_budget(500), 1000000u);
    EXPECT_EQ(face_mesher_triangle_budget(501), 1002000u);
    EXPECT_EQ(face_mesher_triangle_budget(max / 1000), max);
}

TEST(FaceMesher, OnlyPiecesWithoutAreaAlongALineAreSlivers)
{
    // Points of this sheet equal their (u, v), so area and length are the same in both spaces.
    FakeUvSurface sheet([](double u, double v) { return Vec3{u, v, 0.0}; });
    sheet.surface_domain = {0.0, 10.0, 0.0, 10.0};
    struct Case {
        const char* name;
        std::vector<Vec2> outer;
        bool sliver;
    };
    const std::vector<Case> cases{
        {"zero area along a line", {{1, 1}, {2, 2}, {3, 3}, {2, 2}}, true},
        {"two points", {{1, 1}, {2, 2}}, true},
        {"thin but with area", {{1, 1}, {9, 1}, {9, 1.0001}, {1, 1.0001}}, false},
        // Next to no area, yet round: not along a line.
        {"tiny square", {{1, 1}, {1 + 1e-6, 1}, {1 + 1e-6, 1 + 1e-6}, {1, 1 + 1e-6}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(face_piece_is_sliver(sheet, loop_of(sheet, c.outer)), c.sliver) << c.name;
    // A degenerate domain makes every piece along a line a sliver, however long.
    sheet.surface_domain = {0.0, 10.0, 0.0, 0.0};
    // The domain has no extent in v now, yet the piece runs along the full 10 units of u.
    EXPECT_TRUE(face_piece_is_sliver(sheet, loop_of(sheet, {{0, 0}, {5, 0}, {10, 0}})));
}

TEST(FaceMesher, StrategyPicksTheMethodPerPiece)
{
    const double t = 0.01;
    // A curved bowl, as the two methods must place different points for the comparisons below to
    // tell which one ran.
    FakeUvSurface bowl([](double u, double v) { return Vec3{u, v, 0.5 * (u * u + v * v)}; });
    bowl.grid = true;
    const FaceBoundary piece = loop_of(bowl, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const TriangleMesh grid = mesh_piece_on_structured_grid(bowl, piece, t, 0.0, 3);
    const TriangleMesh sampled = mesh_face_with_interior_grid(bowl, piece, t, false, 3);
    ASSERT_FALSE(grid.indices.empty());
    ASSERT_NE(grid.positions, sampled.positions);  // the two methods are told apart

    // The grid needs both a zero byte here and a surface that allows it. The next two checks take
    // away one condition at a time, and either is enough to bring back the interior sampler.
    EXPECT_EQ(mesh_face_piece(bowl, piece, 0, 3, t, 0.0).positions, grid.positions);
    EXPECT_EQ(mesh_face_piece(bowl, piece, 1, 3, t, 0.0).positions, sampled.positions);  // simple byte
    bowl.grid = false;
    EXPECT_EQ(mesh_face_piece(bowl, piece, 0, 3, t, 0.0).positions, sampled.positions);

    // A plane goes to the interior sampler with its planar shortcut, whatever the bytes.
    FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    // The grid is allowed on purpose, so that being planar has to win over it.
    plane.grid = true;
    const FaceBoundary flat = loop_of(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const TriangleMesh planar = mesh_face_with_interior_grid(plane, flat, t, true, 3);
    EXPECT_EQ(mesh_face_piece(plane, flat, 0, 3, t, 0.0).positions, planar.positions);
    EXPECT_EQ(mesh_face_piece(plane, flat, 1, 3, t, 0.0).positions, planar.positions);
}

TEST(FaceMesher, FacesPastTheBudgetGetNothingAndAreCounted)
{
    // Six faces of two triangles each against a budget of 5: the test runs
    // between faces, so the third face still takes the mesh to 6.
    const TrimmedBrep box = test::box_trim_brep(test::TrimKind::polylines);
    const FacePreparation preparation(box);
    const FaceMeshOutput out = mesh_trimmed_faces_within_budget(preparation.faces(), 0, 3, 0.01, 0.0, 5);
    // Before each face the triangles so far are 0, 2, 4 and then 6. The first three are below 5,
    // so those faces are meshed; from 6 on the faces are skipped but keep a zero entry.
    EXPECT_EQ(out.face_triangle_counts, (std::vector<std::uint32_t>{2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(out.budget_skipped_face_count, 3u);
    EXPECT_EQ(out.mesh.indices.size(), 18u);
    // Every face still had its boundary built: all twelve edges were sampled.
    EXPECT_EQ(out.edge_polylines.size(), 12u);

    const FaceMeshOutput all = mesh_trimmed_faces(preparation.faces(), 0, 3, 0.01, 0.0);
    EXPECT_EQ(all.face_triangle_counts, (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(all.budget_skipped_face_count, 0u);

    // No faces at all is valid input and gives an output that is empty throughout.
    const FaceMeshOutput none = mesh_trimmed_faces({}, 0, 3, 0.01, 0.0);
    EXPECT_TRUE(none.mesh.indices.empty());
    EXPECT_TRUE(none.face_triangle_counts.empty());
    EXPECT_TRUE(none.edge_polylines.empty());
    EXPECT_EQ(none.sliver_piece_count, 0u);
}

// Compares field by field, so that a failure tells which part differs. The values have to be equal
// without a tolerance, as threads may change the order of work but not a single result.
void expect_same_output(const FaceMeshOutput& a, const FaceMeshOutput& b, const std::string& what)
{
    EXPECT_EQ(a.mesh.positions, b.mesh.positions) << what;
    EXPECT_EQ(a.mesh.normals, b.mesh.normals) << what;
    EXPECT_EQ(a.mesh.uvs, b.mesh.uvs) << what;
    EXPECT_EQ(a.mesh.indices, b.mesh.indices) << what;
    EXPECT_EQ(a.face_triangle_counts, b.face_triangle_counts) << what;
    EXPECT_EQ(a.sliver_piece_count, b.sliver_piece_count) << what;
    EXPECT_EQ(a.budget_skipped_face_count, b.budget_skipped_face_count) << what;
    EXPECT_EQ(a.edge_polylines, b.edge_polylines) << what;
}

TEST(FaceMesher, FacesMeshedOnThreadsGiveTheSingleThreadedOutput)
{
    struct Case {
        const char* name;
        TrimmedBrep brep;
        double chord;
    };
    // Enough faces for several workers, and models small enough for one.
    std::vector<Case> cases;
    cases.push_back({"24 cylinder bands by pcurves", test::stacked_cylinders_trim_brep(test::TrimKind::pcurves, 24), 0.002});
    cases.push_back({"24 cylinder bands by polylines", test::stacked_cylinders_trim_brep(test::TrimKind::polylines, 24), 0.01});
    cases.push_back({"box with a hole", test::box_with_hole_brep(), 0.005});
    cases.push_back({"drilled sphere", test::drilled_sphere_brep(), 0.01});
    for (const Case& c : cases) {
        const FacePreparation preparation(c.brep);
        const auto faces = preparation.faces();
        const FaceMeshOutput one = mesh_trimmed_faces_on_threads(faces, 0, 3, c.chord, 0.0, 1000000, 1);
        ASSERT_GE(one.face_triangle_counts.size(), 2u) << c.name;
        // The triangle count of the first face serves as a budget below, so it must not be zero.
        ASSERT_GT(one.face_triangle_counts[0], 0u) << c.name;
        // Budgets that the first face, or the first half of the faces, spend:
        // the rest are skipped, in face order.
        std::uint64_t half = 0;
        for (std::size_t f = 0; f < one.face_triangle_counts.size() / 2; ++f) half += one.face_triangle_counts[f];
        for (const std::uint64_t budget : {std::uint64_t{one.face_triangle_counts[0]}, half}) {
            const FaceMeshOutput one_within = mesh_trimmed_faces_on_threads(faces, 0, 3, c.chord, 0.0, budget, 1);
            // Without skipped faces the comparisons that follow would not touch the budget at all.
            EXPECT_GT(one_within.budget_skipped_face_count, 0u) << c.name;
            for (const unsigned threads : {2u, 3u, 8u}) {
                const std::string what = std::string(c.name) + " on " + std::to_string(threads) + " threads";
                expect_same_output(one_within, mesh_trimmed_faces_on_threads(faces, 0, 3, c.chord, 0.0, budget, threads),
                                   what + " within " + std::to_string(budget) + " triangles");
            }
            // Faces taken in any order, the last ones first among them, skip
            // the same faces by the same budget.
            std::mt19937 random(static_cast<std::uint32_t>(budget));
            WorkPool pool(4);
            for (int order = 0; order < 6; ++order) {
                std::vector<double> costs(faces.size());
                // Order 0 makes the cost grow with the index, which puts the last faces first. The
                // other orders draw costs from 0 to 4, so many faces tie as well.
                for (std::size_t f = 0; f < costs.size(); ++f)
                    costs[f] = order == 0 ? static_cast<double>(f) : static_cast<double>(random() % 5);
                expect_same_output(one_within,
                                   mesh_trimmed_faces_in_pool(faces, 0, 3, c.chord, 0.0, budget, &pool, costs),
                                   std::string(c.name) + " in claim order " + std::to_string(order) + " within " +
                                       std::to_string(budget) + " triangles");
            }
        }
        // These runs use the same budget of a million as the reference `one`, so only the number
        // of threads differs.
        for (const unsigned threads : {2u, 3u, 8u}) {
            const std::string what = std::string(c.name) + " on " + std::to_string(threads) + " threads";
            expect_same_output(one, mesh_trimmed_faces_on_threads(faces, 0, 3, c.chord, 0.0, 1000000, threads), what);
        }
    }
}

}  // namespace
}  // namespace morvalden
