#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "brep_tessellation/face/interior_sampling.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "core/error.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

using Loop = std::vector<Vec2>;

Loop box_loop(double u0, double v0, double u1, double v1, bool clockwise = false)
{
    Loop l{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    if (clockwise) std::swap(l[1], l[3]);
    return l;
}

std::vector<Vec3> points_of(const UvSurface& s, const Loop& loop)
{
    std::vector<Vec3> out;
    for (const Vec2& p : loop) out.push_back(s.point(p.x, p.y));
    return out;
}

FaceBoundary piece_on(const UvSurface& s, const Loop& outer, const std::vector<Loop>& holes = {})
{
    FaceBoundary b{outer, points_of(s, outer), holes, {}, std::nullopt, {}};
    for (const Loop& h : holes) b.holes_points.push_back(points_of(s, h));
    return b;
}

// The same surface with its normals turned round.
class NormalsReversed final : public ForwardingUvSurface {
public:
    explicit NormalsReversed(const UvSurface& s) : ForwardingUvSurface(s) {}
    Vec3 normal(double u, double v) const override { return -ForwardingUvSurface::normal(u, v); }
};

void expect_wound_with_normals(const TriangleMesh& m)
{
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const Vec3 a = m.positions[m.indices[3 * t]], b = m.positions[m.indices[3 * t + 1]],
                   c = m.positions[m.indices[3 * t + 2]];
        const Vec3 n = m.normals[m.indices[3 * t]] + m.normals[m.indices[3 * t + 1]] + m.normals[m.indices[3 * t + 2]];
        EXPECT_GE(dot(cross(b - a, c - a), n), 0.0) << t;
    }
}

TEST(MeshFaceWithInteriorGrid, PlanarFlagSkipsInteriorPointsOfBilinearSurfaces)
{
    // A plane and a hyperbolic paraboloid (the bilinear patch of its corners)
    // are bilinear; a bump is not.
    const test::FakeUvSurface plane = test::scaled_plane(2, 1);
    const test::FakeUvSurface saddle([](double u, double v) { return Vec3{u, v, u * v}; });
    const test::FakeUvSurface bump([](double u, double v) { return Vec3{u, v, u * (1 - u)}; });
    struct Case {
        const char* name;
        const test::FakeUvSurface* surface;
        bool bilinear;
    };
    const Case cases[] = {{"plane", &plane, true}, {"saddle", &saddle, true}, {"bump", &bump, false}};
    const Loop square = box_loop(0, 0, 1, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(surface_is_bilinear_over(*c.surface, 0, 0, 1, 1, 1e-3), c.bilinear) << c.name;
        const FaceBoundary piece = piece_on(*c.surface, square);
        c.surface->evaluations = 0;
        const TriangleMesh flagged = mesh_face_with_interior_grid(*c.surface, piece, 1e-3, true, 0);
        const std::uint64_t flagged_evaluations = c.surface->evaluations;
        c.surface->evaluations = 0;
        const TriangleMesh plain = mesh_face_with_interior_grid(*c.surface, piece, 1e-3, false, 0);
        const std::uint64_t plain_evaluations = c.surface->evaluations;

        const std::size_t interior = plain.positions.size() - 4;
        EXPECT_GT(interior, 0u) << c.name;
        EXPECT_EQ(flagged.positions.size(), c.bilinear ? 4u : plain.positions.size()) << c.name;
        // The test costs 25 evaluations; every interior point costs one.
        EXPECT_EQ(flagged_evaluations + interior, plain_evaluations + 25 + (c.bilinear ? 0 : interior)) << c.name;
        expect_wound_with_normals(flagged);
        expect_wound_with_normals(plain);
    }
    EXPECT_FALSE(surface_is_bilinear_over(plane, 0, 0, 1, 1, std::nan("")));
}

TEST(MeshFaceWithInteriorGrid, TakesTheBoundarysGridOnlyForItsOwnBoxAndTolerance)
{
    const test::FakeUvSurface tube = test::angle_height_cylinder(2.0);
    const FaceBoundary plain = piece_on(tube, box_loop(0, 0, 3, 1));
    const TriangleMesh want = mesh_face_with_interior_grid(tube, plain, 1e-3, false, 0);
    const FaceBoundary narrower = piece_on(tube, box_loop(0, 0, 2, 1));
    const TriangleMesh want_narrower = mesh_face_with_interior_grid(tube, narrower, 1e-3, false, 0);
    ASSERT_NE(want, want_narrower);

    // Kept for the box and tolerance of the mesh: the same mesh, without refining the grid again.
    FaceBoundary kept = plain;
    kept.grid = rectangle_grid_for_surface(tube, 0, 0, 3, 1, 1e-3);
    tube.evaluations = 0;
    const TriangleMesh from_kept = mesh_face_with_interior_grid(tube, kept, 1e-3, false, 0);
    const std::uint64_t kept_evaluations = tube.evaluations;
    tube.evaluations = 0;
    EXPECT_EQ(mesh_face_with_interior_grid(tube, plain, 1e-3, false, 0), want);
    EXPECT_EQ(from_kept, want);
    EXPECT_LT(kept_evaluations, tube.evaluations);

    // Kept for another box or tolerance: the grid is worked out afresh.
    FaceBoundary other_box = narrower;
    other_box.grid = kept.grid;
    EXPECT_EQ(mesh_face_with_interior_grid(tube, other_box, 1e-3, false, 0), want_narrower);
    FaceBoundary other_tolerance = plain;
    other_tolerance.grid = rectangle_grid_for_surface(tube, 0, 0, 3, 1, 1e-2);
    EXPECT_EQ(mesh_face_with_interior_grid(tube, other_tolerance, 1e-3, false, 0), want);
}

TEST(MeshFaceWithInteriorGrid, InteriorPointsInsideOffHolesAndOffTheBoundary)
{
    // The plane's grid divides [0, 1] in twelve parts: 11 x 11 inner nodes, of
    // which the 3 x 3 in the hole (0.4, 0.6)^2 are dropped.
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    const FaceBoundary piece = piece_on(plane, box_loop(0, 0, 1, 1), {box_loop(0.4, 0.4, 0.6, 0.6, true)});
    const TriangleMesh m = mesh_face_with_interior_grid(plane, piece, 1e-3, false, 0);
    ASSERT_EQ(m.positions.size(), 4u + 4u + 112u);
    for (std::size_t i = 8; i < m.positions.size(); ++i) {
        const Vec3 p = m.positions[i];
        EXPECT_FALSE(p.x > 0.4 && p.x < 0.6 && p.y > 0.4 && p.y < 0.6) << i;
    }
    ASSERT_EQ(m.normals.size(), m.positions.size());
    EXPECT_TRUE(m.has_uvs);
    EXPECT_EQ(m.uvs.size(), m.positions.size());
    EXPECT_TRUE(m.colors.empty());
    double area = 0;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const Vec3 a = m.positions[m.indices[3 * t]], b = m.positions[m.indices[3 * t + 1]],
                   c = m.positions[m.indices[3 * t + 2]];
        area += cross(b - a, c - a).z / 2;
    }
    EXPECT_NEAR(area, 1.0 - 0.04, 1e-12);

    // An L whose notch edges run along the grid lines u = 1/2 and v = 1/2:
    // nodes on those edges are never added.
    const FaceBoundary ell = piece_on(plane, {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}});
    const TriangleMesh l = mesh_face_with_interior_grid(plane, ell, 1e-3, false, 0);
    ASSERT_GT(l.positions.size(), 6u);
    for (std::size_t i = 6; i < l.positions.size(); ++i) {
        const Vec3 p = l.positions[i];
        EXPECT_FALSE((p.x == 0.5 && p.y >= 0.5) || (p.y == 0.5 && p.x >= 0.5)) << i;
        EXPECT_FALSE(p.x > 0.5 && p.y > 0.5) << i;
    }
}

TEST(MeshFaceWithInteriorGrid, LoopsAndTheirPoints)
{
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    // An outer loop of two points: nothing.
    const TriangleMesh none = mesh_face_with_interior_grid(plane, piece_on(plane, {{0, 0}, {1, 1}}), 1e-3, true, 0);
    EXPECT_EQ(none.positions.size(), 0u);
    EXPECT_FALSE(none.has_uvs);

    // A hole of two points is left out; a 3-D list shorter than the (u, v)
    // list is completed from the surface, stored points are used as given.
    FaceBoundary piece = piece_on(plane, box_loop(0, 0, 1, 1), {{{0.5, 0.5}, {0.6, 0.6}}});
    piece.outer_points.resize(2);
    piece.outer_points[1] = {1, 0, 1e-9};
    const TriangleMesh m = mesh_face_with_interior_grid(plane, piece, 1e-3, true, 3);
    ASSERT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 1e-9}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(m.triangle_count(), 2u);
    // Mode 3: no texture coordinates.
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_FALSE(m.has_uvs);

    // A box of zero width: a one-value u list, so no interior points (the
    // fill's jitter may still make one thin triangle of the three).
    const TriangleMesh flat = mesh_face_with_interior_grid(plane, piece_on(plane, {{0, 0}, {0, 0.5}, {0, 1}}), 1e-3, false, 0);
    EXPECT_LE(flat.positions.size(), 3u);

    // An outer loop without a finite (u, v) point has no box: nothing, quickly.
    const double nan = std::nan("");
    const FaceBoundary lost{{{nan, 0}, {nan, 1}, {nan, nan}}, {}, {}, {}, std::nullopt, {}};
    EXPECT_TRUE(mesh_face_with_interior_grid(plane, lost, 1e-3, false, 0).positions.empty());
    EXPECT_TRUE(mesh_face_with_interior_grid(plane, lost, 1e-3, true, 0).positions.empty());

    // A hole far outside the outer loop's box is a broken boundary, also
    // on a planar face, which takes no interior points.
    const FaceBoundary stray = piece_on(plane, box_loop(0, 0, 1, 1), {{{500, 500}, {1000, 1000}, {1000, 500}}});
    EXPECT_THROW(mesh_face_with_interior_grid(plane, stray, 1e-3, false, 0), InternalError);
    EXPECT_THROW(mesh_face_with_interior_grid(plane, stray, 1e-3, true, 0), InternalError);
}

TEST(MeshFaceWithInteriorGrid, TrianglesFollowTheNormals)
{
    // Reversed normals reverse every triangle and nothing else.
    const test::FakeUvSurface bump([](double u, double v) { return Vec3{u, v, 0.3 * u * (1 - u)}; });
    const NormalsReversed reversed(bump);
    const FaceBoundary piece = piece_on(bump, box_loop(0, 0, 1, 1));
    const TriangleMesh a = mesh_face_with_interior_grid(bump, piece, 1e-2, false, 0);
    const TriangleMesh b = mesh_face_with_interior_grid(reversed, piece, 1e-2, false, 0);
    ASSERT_GT(a.triangle_count(), 2u);
    ASSERT_EQ(a.indices.size(), b.indices.size());
    for (std::size_t t = 0; t < a.triangle_count(); ++t) {
        EXPECT_EQ(b.indices[3 * t], a.indices[3 * t]);
        EXPECT_EQ(b.indices[3 * t + 1], a.indices[3 * t + 2]);
        EXPECT_EQ(b.indices[3 * t + 2], a.indices[3 * t + 1]);
    }
    expect_wound_with_normals(a);
    expect_wound_with_normals(b);
}

}  // namespace
}  // namespace morvalden
