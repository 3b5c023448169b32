#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "brep_model/clip/plane_clip.h"
#include "core/error.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"
#include "support/solid_fixtures.h"

namespace morvalden {
namespace {

using fixtures::box_mesh;
using fixtures::face_normal;

TriangleMesh single_triangle()
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    m.indices = {0, 1, 2};
    return m;
}

TEST(PlaneClip, DegenerateNormalReturnsAnUnchangedCopy)
{
    TriangleMesh m = single_triangle();
    m.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.has_uvs = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (Vec3 n : {Vec3{0, 0, 0}, Vec3{1e-31, 0, 0}, Vec3{nan, 0, 0}, Vec3{inf, 0, 0}}) {
        const TriangleMesh r = clip_mesh_by_plane(m, {0.5, 0, 0}, n, true);
        EXPECT_EQ(r.positions, m.positions);
        EXPECT_EQ(r.indices, m.indices);
        EXPECT_EQ(r.colors.size(), 3u);
        EXPECT_TRUE(r.has_uvs);
    }
}

TEST(PlaneClip, WholeMeshBehindInFrontOrEmpty)
{
    const TriangleMesh box = box_mesh({0, 0, 0}, {1, 1, 1});
    const TriangleMesh behind = clip_mesh_by_plane(box, {5, 0, 0}, {1, 0, 0}, true);
    EXPECT_EQ(behind.triangle_count(), box.triangle_count());
    EXPECT_EQ(behind.positions.size(), 3 * box.triangle_count());  // no vertex shared
    EXPECT_EQ(behind.normals.size(), behind.positions.size());
    EXPECT_TRUE(behind.colors.empty());
    EXPECT_NEAR(mesh_volume(behind), 1.0, 1e-12);

    EXPECT_TRUE(clip_mesh_by_plane(box, {-5, 0, 0}, {1, 0, 0}, true).positions.empty());
    EXPECT_TRUE(clip_mesh_by_plane(TriangleMesh{}, {0, 0, 0}, {1, 0, 0}, true).positions.empty());
}

TEST(PlaneClip, SingleTrianglePieces)
{
    struct Case {
        const char* name;
        Vec3 point;
        Vec3 normal;
        std::vector<Vec3> positions;  // in piece order
    };
    const Case cases[] = {
        {"lying in the plane", {0, 0, 0}, {0, 0, 1}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}},
        {"edge in the plane, third corner behind", {0, 0, 0}, {-1, 0, 0}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}},
        {"edge in the plane, third corner in front", {0, 0, 0}, {1, 0, 0}, {}},
        {"corner on the plane, the others apart", {0, 0, 0}, {1, -1, 0}, {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}}},
        {"one corner behind", {1, 0, 0}, {-1, 0, 0}, {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}},
        {"two corners behind", {1, 0, 0}, {1, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}}},
    };
    for (const Case& c : cases) {
        const TriangleMesh r = clip_mesh_by_plane(single_triangle(), c.point, c.normal, true);
        ASSERT_EQ(r.positions.size(), c.positions.size()) << c.name;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_NEAR(r.positions[i].x, c.positions[i].x, 1e-15) << c.name;
            EXPECT_NEAR(r.positions[i].y, c.positions[i].y, 1e-15) << c.name;
            EXPECT_EQ(r.positions[i].z, 0.0) << c.name;
        }
        EXPECT_EQ(r.triangle_count(), c.positions.size() == 4 ? 2u : (c.positions.empty() ? 0u : 1u)) << c.name;
        for (std::size_t t = 0; t < r.triangle_count(); ++t) EXPECT_GT(face_normal(r, t).z, 0.0) << c.name;
        EXPECT_TRUE(r.normals.empty()) << c.name;  // the input has none
        EXPECT_EQ(r.uvs.size(), r.positions.size()) << c.name;
    }
}

TEST(PlaneClip, CrossingVerticesInterpolateAttributes)
{
    TriangleMesh m = single_triangle();
    m.normals = {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    m.uvs = {{0, 0}, {4, 0}, {0, 4}};
    const TriangleMesh r = clip_mesh_by_plane(m, {1, 0, 0}, {1, 0, 0}, false);
    ASSERT_EQ(r.positions.size(), 4u);
    ASSERT_EQ(r.normals.size(), 4u);
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(r.normals[1].x, h, 1e-15);  // (0.5, 0, 0.5) normalised
    EXPECT_NEAR(r.normals[1].z, h, 1e-15);
    EXPECT_NEAR(r.uvs[1].x, 2.0, 1e-15);
    EXPECT_NEAR(r.uvs[2].x, 2.0, 1e-15);
    EXPECT_NEAR(r.uvs[2].y, 2.0, 1e-15);

    m.normals.pop_back();  // not one per position: no normals at all
    EXPECT_TRUE(clip_mesh_by_plane(m, {1, 0, 0}, {1, 0, 0}, false).normals.empty());
}

struct CutCase {
    const char* name;
    Vec3 point;
    Vec3 normal;
    double kept_volume;
};

// Closed means: after welding the pieces and caps together, every edge is used
// once in each direction.
void expect_closed_cut(const TriangleMesh& solid, const CutCase& c, double weld_tolerance)
{
    TriangleMesh r = clip_mesh_by_plane(solid, c.point, c.normal, true);
    // Scaled first: the length of a huge normal overflows.
    const Vec3 m = c.normal / std::max({std::abs(c.normal.x), std::abs(c.normal.y), std::abs(c.normal.z)});
    const Vec3 n = m / length(m);
    EXPECT_EQ(r.normals.size(), r.positions.size()) << c.name;
    EXPECT_NEAR(mesh_volume(r), c.kept_volume, 1e-9 * std::max(1.0, c.kept_volume)) << c.name;
    std::size_t cap_triangles = 0;
    for (std::size_t t = 0; t < r.triangle_count(); ++t) {
        const Vec3 f = face_normal(r, t);
        if (dot(f, n) < 0.999999 * length(f)) continue;
        ++cap_triangles;
        // The cap's own (Newell) normal, turned to n: equal up to rounding.
        EXPECT_NEAR(length(r.normals[r.indices[3 * t]] - n), 0.0, 1e-8) << c.name;
    }
    EXPECT_GT(cap_triangles, 0u) << c.name;
    weld_mesh_positions(r, weld_tolerance);
    EXPECT_EQ(count_unbalanced_edges(r), 0u) << c.name;
}

TEST(PlaneClip, CappedCutsOfABoxAreClosed)
{
    const TriangleMesh box = box_mesh({0, 0, 0}, {2, 2, 2}, 1);  // one normal per face corner
    const CutCase cases[] = {
        {"axis plane", {1, 1, 1}, {0, 0, 1}, 4.0},
        {"tilted through the centre", {1, 1, 1}, {1, 0.5, 0.25}, 4.0},
        {"diagonal through two edges", {0, 0, 0}, {1, -1, 0}, 4.0},
        {"corner", {0.5, 0.5, 0.5}, {1, 1, 1}, 1.5 * 1.5 * 1.5 / 6.0},
        {"scaled normal", {1, 1, 1}, {1000, 500, 250}, 4.0},
    };
    for (const CutCase& c : cases) expect_closed_cut(box, c, 1e-9);

    TriangleMesh open = clip_mesh_by_plane(box, {1, 1, 1}, {0, 0, 1}, false);
    // The bottom, and per side a triangle and a quadrilateral of two.
    EXPECT_EQ(open.triangle_count(), 2u + 4 * 3);
    weld_mesh_positions(open, 1e-9);
    EXPECT_EQ(count_unbalanced_edges(open), 8u);  // each side's cut edge, split at its diagonal
}

TEST(PlaneClip, CutAcrossAThroughHoleGivesACapWithAHole)
{
    const TriangleMesh frame = fixtures::framed_box_mesh({0, 0, 0}, {10, 10, 4}, {3, 3}, {7, 7});
    ASSERT_NEAR(mesh_volume(frame), 84.0 * 4.0, 1e-9);
    const CutCase level{"level", {5, 5, 2}, {0, 0, 1}, 84.0 * 2.0};
    expect_closed_cut(frame, level, 1e-9);
    expect_closed_cut(frame, {"tilted through the centre", {5, 5, 2}, {0.1, 0.2, 1}, 84.0 * 2.0}, 1e-9);

    // The level cap is one face with a hole: its triangles cover 100 - 16.
    const TriangleMesh r = clip_mesh_by_plane(frame, level.point, level.normal, true);
    double cap_area = 0.0;
    for (std::size_t t = 0; t < r.triangle_count(); ++t) {
        const auto p = triangle_corner_positions(r, t);
        if (p[0].z == 2 && p[1].z == 2 && p[2].z == 2) cap_area += 0.5 * length(face_normal(r, t));
    }
    EXPECT_NEAR(cap_area, 84.0, 1e-9);
}

// A hole's loop inside the outline, an island's loop inside the hole: even
// nesting depth is material, odd depth a hole, so the island gets a cap of its
// own facing along the normal.
TEST(PlaneClip, IslandInsideAHoleIsCappedAsItsOwnFace)
{
    TriangleMesh solid = fixtures::framed_box_mesh({0, 0, 0}, {10, 10, 4}, {3, 3}, {7, 7});
    append_mesh(solid, box_mesh({4, 4, 0}, {6, 6, 4}, 1));
    const double kept = (84.0 + 4.0) * 2.0;
    expect_closed_cut(solid, {"level", {5, 5, 2}, {0, 0, 1}, kept}, 1e-9);
    expect_closed_cut(solid, {"tilted", {5, 5, 2}, {0.05, -0.1, 1}, kept}, 1e-9);

    const TriangleMesh r = clip_mesh_by_plane(solid, {5, 5, 2}, {0, 0, 1}, true);
    double cap_area = 0.0;
    for (std::size_t t = 0; t < r.triangle_count(); ++t) {
        const auto p = triangle_corner_positions(r, t);
        if (p[0].z != 2 || p[1].z != 2 || p[2].z != 2) continue;
        EXPECT_GT(face_normal(r, t).z, 0.0) << "cap triangle " << t;
        cap_area += 0.5 * length(face_normal(r, t));
    }
    EXPECT_NEAR(cap_area, 84.0 + 4.0, 1e-9);
}

// The triangles lying in the plane already close the cut: the edges they share
// with the side triangles must not make a second cap over them.
TEST(PlaneClip, PlaneOnAFaceAddsNoSecondCap)
{
    struct Case {
        const char* name;
        Vec3 point;
        Vec3 normal;
        std::uint64_t weld_mode;
    };
    const Case cases[] = {
        {"top face, shared corners", {0, 0, 2}, {0, 0, 1}, 2},
        {"top face, corners per face", {0, 0, 2}, {0, 0, 1}, 1},
        {"bottom face, keeping all above", {0, 0, 0}, {0, 0, -1}, 2},
        {"side face", {2, 0, 0}, {1, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        const TriangleMesh cube = box_mesh({0, 0, 0}, {2, 2, 2}, c.weld_mode);
        const TriangleMesh r = clip_mesh_by_plane(cube, c.point, c.normal, true);
        EXPECT_EQ(r.triangle_count(), 12u) << c.name;
        EXPECT_NEAR(mesh_volume(r), 8.0, 1e-12) << c.name;
        TriangleMesh welded = r;
        weld_mesh_positions(welded, 1e-9);
        EXPECT_EQ(count_unbalanced_edges(welded), 0u) << c.name;
    }
}

// A cut does not depend on the length of the normal, also where the length
// itself overflows.
TEST(PlaneClip, HugeFiniteNormalStillCuts)
{
    const TriangleMesh box = box_mesh({0, 0, 0}, {2, 2, 2}, 1);
    const TriangleMesh unit = clip_mesh_by_plane(box, {1, 1, 1}, {1, 0, 0}, true);
    const TriangleMesh huge = clip_mesh_by_plane(box, {1, 1, 1}, {1e200, 0, 0}, true);
    EXPECT_EQ(huge.positions, unit.positions);
    EXPECT_EQ(huge.normals, unit.normals);
    EXPECT_EQ(huge.indices, unit.indices);
    for (const Vec3 m : {Vec3{1e200, 0, 0}, Vec3{-3e300, 1e300, 2e300}, Vec3{0x1p1020, 0x1p1023, 0x1p1022}}) {
        expect_closed_cut(box, {"huge normal", {1, 1, 1}, m, 4.0}, 1e-9);
    }
}

// Far from the origin the cut points carry rounding noise far above the tolerance
// (1e-12 of a 1 m box), and absolute keys would saturate: the caps still close.
TEST(PlaneClip, CappedCutFarFromTheOriginIsClosed)
{
    for (double offset : {5e5, 1e7, -3e7}) {
        const Vec3 o{offset, offset, 0.5 * offset};
        const TriangleMesh box = box_mesh(o, o + Vec3{1, 1, 1}, 1);
        const Vec3 centre = o + Vec3{0.5, 0.5, 0.5};
        const CutCase cases[] = {
            {"axis plane", centre, {0, 1, 0}, 0.5},
            {"tilted", centre, {0.3, 1, 0.7}, 0.5},
            {"steep", centre, {1, 1e-3, 2e-3}, 0.5},
        };
        for (const CutCase& c : cases) {
            SCOPED_TRACE(offset);
            expect_closed_cut(box, c, 1e-7);
        }
    }
}

TEST(PlaneClip, NoNormalsInNoNormalsOut)
{
    TriangleMesh box = box_mesh({0, 0, 0}, {2, 2, 2});
    box.normals.clear();
    const TriangleMesh r = clip_mesh_by_plane(box, {1, 1, 1}, {1, 0.5, 0.25}, true);
    EXPECT_GT(r.triangle_count(), 12u);
    EXPECT_TRUE(r.normals.empty());
    EXPECT_EQ(r.uvs.size(), r.positions.size());
    EXPECT_NEAR(mesh_volume(r), 4.0, 1e-12);
}

TEST(PlaneClip, IndicesAreChecked)
{
    TriangleMesh m = single_triangle();
    m.indices = {0, 1, 3};
    EXPECT_THROW(clip_mesh_by_plane(m, {1, 0, 0}, {1, 0, 0}, true), InternalError);
    m.indices = {0, 1, 2, 0, 99};  // a trailing partial triangle is ignored
    EXPECT_EQ(clip_mesh_by_plane(m, {1, 0, 0}, {1, 0, 0}, true).triangle_count(), 2u);
}

}  // namespace
}  // namespace morvalden
