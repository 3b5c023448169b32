/*
 * Meshes B-rep solids and checks the result against known geometry. For the main test, fixtures
 * pairs a builder for each solid with its signed distance and exact volume, and probe_tessellation
 * meshes it and measures open edges, winding, volume and deviation. The other tests call the
 * tessellation entry points directly, often on a box damaged on purpose, and compare counts,
 * normals and edge polylines. They rely on face_triangle_counts splitting the index list into
 * consecutive runs in face order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/closed_face_fixtures.h"
#include "support/tessellation_fixtures.h"
#include "support/tessellation_probe.h"
#include "support/trim_fixtures.h"
#include "brep_tessellation/tessellation.h"
#include "core/error.h"
#include "core/work_pool.h"

namespace morvalden {
namespace {

using namespace test;

// Signed distance to an axis-aligned box, negative inside. Along each axis q is how far p lies
// beyond that pair of sides. Outside, the positive parts combine as a length: for the unit box,
// (1.3, 1.4, 0.5) gives q = (0.3, 0.4, -0.5) and a distance of 0.5. Inside, the largest q, that of
// the nearest side, is the answer: (0.5, 0.5, 0.9) gives -0.1.
double box_distance(Vec3 p, Vec3 lo, Vec3 hi)
{
    const Vec3 c = (lo + hi) * 0.5, h = (hi - lo) * 0.5;
    const Vec3 q{std::fabs(p.x - c.x) - h.x, std::fabs(p.y - c.y) - h.y, std::fabs(p.z - c.z) - h.z};
    const Vec3 outside{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
    return length(outside) + std::min(std::max({q.x, q.y, q.z}), 0.0);
}

// Capped cylinder of radius r about z from z0 to z1.
double cylinder_distance(Vec3 p, double r, double z0, double z1)
{
    const double radial = std::hypot(p.x, p.y) - r;
    const double axial = std::max(z0 - p.z, p.z - z1);
    // One of the two terms is zero in any position. Beyond both the wall and a cap the distance is
    // to the rim: with r = 1 and z from 0 to 2, the point (2, 0, 3) has radial and axial 1 and
    // lies sqrt(2) away.
    return std::hypot(std::max(radial, 0.0), std::max(axial, 0.0)) + std::min(std::max(radial, axial), 0.0);
}

// One solid to mesh, with the ideal shape it is measured against. The volume is that of the exact
// solid, not of a faceted one.
struct Fixture {
    std::string name;
    std::function<TrimmedBrep()> make;
    SignedDistance distance;  // near the surface; intersections as the largest term
    double volume;
    // The entries in fixtures set only the four fields above, so each solid runs at these three
    // qualities.
    std::vector<float> qualities = {0.1f, 0.5f, 1.0f};
};

// Builds the table of solids. The builders and distances are stored as functions and run after
// this function has returned, so they must capture by value; a reference to kind or zone_low would
// dangle.
std::vector<Fixture> fixtures()
{
    const double pi = kPi;
    const double zone_low = std::sin(-0.5), zone_high = std::sin(0.7);
    // Integral of the unit sphere's cross-section area pi (1 - z^2). The difference between two
    // heights is the volume of the zone between them.
    const auto zone_volume = [&](double z) { return pi * (z - z * z * z / 3.0); };
    // Height of the bore wall left when a hole of radius 0.4 goes through the unit sphere, about
    // 1.833. The volume of what remains depends on this height alone, pi / 6 h^3, here about 3.22.
    const double drilled_height = 2.0 * std::sqrt(1.0 - 0.4 * 0.4);
    const auto sphere = [](Vec3 p) { return length(p) - 1.0; };
    const auto torus = [](Vec3 p) { return std::hypot(std::hypot(p.x, p.y) - 3.0, p.z) - 1.0; };
    // Base radius 1 at z = 0, apex at z = 1: the side is 45 degrees steep.
    const auto cone = [](Vec3 p) { return std::max(-p.z, (std::hypot(p.x, p.y) - (1.0 - p.z)) * std::sqrt(0.5)); };
    std::vector<Fixture> all;
    for (const TrimKind kind : {TrimKind::polylines, TrimKind::pcurves}) {
        const std::string k = std::string(" (") + trim_kind_name(kind) + ")";
        all.push_back({"box" + k, [kind] { return box_trim_brep(kind); },
                       [](Vec3 p) { return box_distance(p, {0, 0, 0}, {1, 1, 1}); }, 1.0});
        all.push_back({"sphere" + k, [kind] { return sphere_trim_brep(kind); }, sphere, 4.0 / 3.0 * pi});
        // A torus has volume 2 pi^2 R r^2, here with R = 3 and r = 1.
        all.push_back({"torus rings" + k, [kind] { return torus_rings_brep(kind); }, torus, 2 * pi * pi * 3.0});
    }
    for (const TrimKind kind : {TrimKind::polylines, TrimKind::pcurves}) {
        // Planar caps bounded by circle pcurves meet curved faces here: both
        // sides must sample the shared circle alike.
        const std::string k = kind == TrimKind::pcurves ? " (pcurves)" : "";
        all.push_back({"cylinder" + k, [kind] { return cylinder_trim_brep(kind); },
                       [](Vec3 p) { return cylinder_distance(p, 1.0, 0.0, 2.0); }, 2.0 * pi});
        all.push_back({"cone" + k, [kind] { return cone_trim_brep(kind); }, cone, pi / 3.0});
        // The same solid as the entry before, so distance and volume are shared.
        all.push_back({"cone with its apex inside the face" + k, [kind] { return cone_with_inner_apex_brep(kind); }, cone, pi / 3.0});
        all.push_back({"sphere zone" + k, [kind] { return sphere_zone_brep(kind); },
                       [=](Vec3 p) { return std::max({length(p) - 1.0, zone_low - p.z, p.z - zone_high}); },
                       zone_volume(zone_high) - zone_volume(zone_low)});
        all.push_back({"closed NURBS tube" + k, [kind] { return nurbs_tube_trim_brep(kind); },
                       [](Vec3 p) { return cylinder_distance(p, 1.0, 0.0, 1.0); }, pi});
        // Distance and volume are those of the full cylinder: the patch has to fill the hole and
        // lie on the wall.
        all.push_back({"cylinder band with a patched hole" + k, [kind] { return cylinder_band_with_hole_brep(kind); },
                       [](Vec3 p) { return cylinder_distance(p, 1.0, 0.0, 2.0); }, 2.0 * pi});
    }
    all.push_back({"whole sphere", [] { return whole_surface_brep(standard_sphere(1.0)); }, sphere, 4.0 / 3.0 * pi});
    // The second term is the bore along the x axis. It is positive within 0.4 of that axis, which
    // makes the bore count as outside.
    all.push_back({"drilled sphere", [] { return drilled_sphere_brep(); },
                   [](Vec3 p) { return std::max(length(p) - 1.0, 0.4 - std::hypot(p.y, p.z)); },
                   pi / 6.0 * drilled_height * drilled_height * drilled_height});
    all.push_back({"whole torus", [] { return whole_surface_brep(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}); },
                   torus, 2 * pi * pi * 3.0});
    // A 4 by 4 by 2 block holds 32, and the unit-radius hole through its height of 2 takes away 2
    // pi.
    all.push_back({"box with a cylindrical hole", [] { return box_with_hole_brep(); },
                   [](Vec3 p) { return std::max(box_distance(p, {-2, -2, 0}, {2, 2, 2}), 1.0 - std::hypot(p.x, p.y)); },
                   32.0 - 2.0 * pi});
    return all;
}

TEST(Tessellation, FixturesAreWatertightOutwardAndWithinTolerance)
{
    for (const Fixture& f : fixtures()) {
        const TrimmedBrep brep = f.make();
        // Compared with the input after all qualities have run, to show that meshing leaves the
        // B-rep as it was.
        const TrimmedBrep untouched = brep;
        for (const float quality : f.qualities) {
            SCOPED_TRACE(f.name + " at quality " + std::to_string(quality));
            const TessellationProbe p = probe_tessellation(brep, quality, f.distance);
            EXPECT_GT(p.triangles, 0u);
            EXPECT_EQ(p.open_edges, 0u);
            EXPECT_EQ(p.non_manifold_edges, 0u);
            EXPECT_EQ(p.unbalanced_edges, 0u);  // with a positive volume: outward
            EXPECT_GT(p.volume, 0.0);
            // The volume is held to one percent at this quality alone. At the others it need only
            // be positive, as coarse facets may stray further from the exact solid.
            if (quality == 0.5f) {
                EXPECT_NEAR(p.volume, f.volume, 0.01 * f.volume);
            }
            EXPECT_LE(p.worst_deviation, p.chord_tolerance);
            EXPECT_EQ(p.budget_skipped_faces, 0u);
            // One count per face, adding up to all the triangles: without this the runs could not
            // be traced back to their faces.
            std::uint64_t sum = 0;
            for (const std::uint32_t c : p.tessellation.face_triangle_counts) sum += c;
            EXPECT_EQ(p.tessellation.face_triangle_counts.size(), brep.faces.size());
            EXPECT_EQ(sum, p.tessellation.mesh.indices.size() / 3);
        }
        EXPECT_TRUE(brep == untouched) << f.name;
    }
}

// The triangles of face run k (by the counts) and their mean normal.
Vec3 run_normal(const BrepTessellation& t, std::size_t face)
{
    // The run of a face starts after the triangles of all faces before it. Counts {2, 2, 0, 2} put
    // face 3 at triangle 4.
    std::size_t start = 0;
    for (std::size_t k = 0; k < face; ++k) start += t.face_triangle_counts[k];
    Vec3 sum{0, 0, 0};
    const auto& x = t.mesh.positions;
    for (std::size_t i = start; i < start + t.face_triangle_counts[face]; ++i) {
        const std::uint32_t* c = &t.mesh.indices[3 * i];
        // The cross product is twice the triangle's area long and follows its winding, so the sum
        // is weighted by area and turns round with the triangles.
        sum += cross(x[c[1]] - x[c[0]], x[c[2]] - x[c[0]]);
    }
    return normalized_or_z(sum);
}

TEST(Tessellation, UnusableFacesKeepTheirZeroCountAndTheRunsStayInFaceOrder)
{
    TrimmedBrep box = box_trim_brep(TrimKind::polylines);
    // Two ways for a face to have no usable surface: no index at all, and below an index one past
    // the last surface.
    box.faces[2].surface.reset();
    box.faces[4].surface = box.surfaces.size();  // past the end of the list
    const BrepTessellation t = tessellate_brep(box, 0, 3, 0.01, 0.0);
    // The zeros hold the places of faces 2 and 4, so that entry k still belongs to face k.
    EXPECT_EQ(t.face_triangle_counts, (std::vector<std::uint32_t>{2, 2, 0, 2, 0, 2}));
    EXPECT_TRUE(t.edge_polylines.empty());
    EXPECT_EQ(t.empty_face_count, 0u);  // faces without a surface are not meshed at all
    // Each run lies on its own face's plane: box face k has the outward normal of its ring.
    const PolygonFaces polygons = box_polygons({0, 0, 0}, {1, 1, 1});
    // Faces 2 and 4 are left out because an empty run has no normal to compare.
    for (const std::size_t k : {0u, 1u, 3u, 5u}) {
        const auto& ring = polygons.faces[k];
        const Vec3 want = normalized_or_z(cross(polygons.points[ring[1]] - polygons.points[ring[0]],
                                                polygons.points[ring[2]] - polygons.points[ring[0]]));
        // A dot product above 0.999 allows the normals to differ by about 2.5 degrees.
        EXPECT_GT(dot(run_normal(t, k), want), 0.999) << k;
    }

    // A B-rep without faces gives an empty result rather than an error.
    const BrepTessellation empty = tessellate_brep_with_edge_polylines(TrimmedBrep{}, 0, 3, 0.01, 0.0);
    EXPECT_TRUE(empty.mesh.indices.empty());
    EXPECT_TRUE(empty.face_triangle_counts.empty());
    EXPECT_TRUE(empty.edge_polylines.empty());
    EXPECT_EQ(empty.sliver_piece_count, 0u);
}

TEST(Tessellation, AFaceThatMeshesToNothingIsCounted)
{
    // One loop of a single straight edge encloses nothing: the face is
    // prepared and meshed, and gives no triangle.
    TrimmedBrep box = box_trim_brep(TrimKind::polylines);
    // The face holds indices into the B-rep's loop list, so the reference changes the loop that
    // the mesher will read.
    BrepLoop& loop = box.loops[box.faces[3].loops[0]];
    loop.coedges.resize(1);
    const BrepTessellation t = tessellate_brep(box, 0, 3, 0.01, 0.0);
    EXPECT_EQ(t.face_triangle_counts[3], 0u);
    EXPECT_EQ(t.empty_face_count, 1u);
    // The other entry points must pass the same count on and not drop it.
    EXPECT_EQ(tessellate_brep_keep_count(box, 0, 0.01, 0.0).empty_face_count, 1u);
    EXPECT_EQ(tessellate_brep_forward(box, 0, 0.01, 0.0).empty_face_count, 1u);
}

TEST(Tessellation, AClosedMeshThatComesOutInwardIsTurnedOverAndAnOpenOneIsNot)
{
    // Every face claims to run against its outward plane: all come out inward.
    TrimmedBrep inward = box_trim_brep(TrimKind::polylines);
    // Flipping all faces together keeps neighbours consistent, so the mesh still closes and just
    // its volume changes sign.
    for (BrepFace& f : inward.faces) f.reversed = !f.reversed;
    const BrepTessellation closed = tessellate_brep(inward, 0, 3, 0.01, 0.0);
    EXPECT_EQ(closed.face_triangle_counts, (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 2}));
    // Turning over changes the winding but not the number of triangles, so the sign of the volume
    // is what shows it.
    EXPECT_GT(mesh_volume(closed.mesh), 0.0);

    // One reversed face alone is an open shell: it stays as the mesher made it.
    TrimmedBrep open = box_trim_brep(TrimKind::polylines);
    open.faces.resize(1);
    open.faces[0].reversed = true;
    const BrepTessellation single = tessellate_brep(open, 0, 3, 0.01, 0.0);
    const Vec3 plane_normal = open.surfaces[*open.faces[0].surface]->as<Surface::Plane>()->frame.z_axis;
    // The face is reversed, so its triangles must still run against the plane's normal. An open
    // shell encloses nothing, and its volume could not tell which way is out.
    EXPECT_LT(dot(run_normal(single, 0), plane_normal), -0.999);
}

TEST(Tessellation, EdgePolylinesComeBackSimplified)
{
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::vector<Vec3> want;
    };
    const std::vector<Case> cases{
        {"one point", {{1, 2, 3}}, {{1, 2, 3}}},
        {"collinear run", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}}, {{0, 0, 0}, {5, 0, 0}}},
        {"a bend stays", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Vec3> points = c.points;
        // Works in place: points between the ends of a straight run go, while both ends and any
        // bend stay.
        simplify_next_polyline(points);
        EXPECT_EQ(points, c.want) << c.name;
    }

    // The cylinder's three edges: both circles and the seam line, each once.
    const BrepTessellation t =
        tessellate_brep_with_edge_polylines(cylinder_trim_brep(TrimKind::polylines), 0, 3, 0.01, 0.0);
    ASSERT_EQ(t.edge_polylines.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& p : t.edge_polylines) sizes.push_back(p.size());
    // Sorting frees the checks from the order of the edges. The straight seam shrinks to its two
    // ends and comes first; the circles follow, so a bound on the smaller one covers both.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes[0], 2u);
    EXPECT_GT(sizes[1], 16u);
}

TEST(Tessellation, APoolGivesTheSerialResult)
{
    // 71 shared circles (edge polylines simplified in more than one run) and
    // a box with a hole whose faces must be made to agree.
    for (const TrimmedBrep& brep : {stacked_bands_brep(TrimKind::polylines, 70), box_with_hole_brep()}) {
        const BrepTessellation serial = tessellate_brep_with_edge_polylines(brep, 0, 3, 0.01, 0.0);
        WorkPool pool(4);
        const BrepTessellation pooled = tessellate_brep_with_edge_polylines(brep, 0, 3, 0.01, 0.0, &pool);
        // Two empty meshes would also compare equal, so the serial one must hold triangles first.
        ASSERT_FALSE(serial.mesh.indices.empty());
        // Exact equality, with no tolerance: neither values nor order may depend on which thread
        // finishes first.
        EXPECT_EQ(pooled.mesh.positions, serial.mesh.positions);
        EXPECT_EQ(pooled.mesh.normals, serial.mesh.normals);
        EXPECT_EQ(pooled.mesh.indices, serial.mesh.indices);
        EXPECT_EQ(pooled.face_triangle_counts, serial.face_triangle_counts);
        EXPECT_EQ(pooled.edge_polylines, serial.edge_polylines);
    }
}

// Lengths found beside the preparation are asked for once and mesh as the
// same lengths given up front; a failure to find them is the call's failure.
TEST(Tessellation, LengthsFoundOnTheWayMeshAsLengthsGiven)
{
    const TrimmedBrep brep = stacked_bands_brep(TrimKind::polylines, 8);
    const MeshWithEdgePolylines given = tessellate_brep_keep_count(brep, 0, 0.01, 0.0);
    ASSERT_FALSE(given.mesh.indices.empty());
    // One thread and four, so that the lengths are found both with and without other workers
    // running beside them.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        int asked = 0;
        const MeshWithEdgePolylines found = tessellate_brep_keep_count(
            brep, 0,
            [&] {
                ++asked;
                // The same lengths as in the call above, so the two meshes have to agree exactly.
                return TessellationLengths{0.01, 0.0};
            },
            &pool);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(found.mesh.positions, given.mesh.positions);
        EXPECT_EQ(found.mesh.indices, given.mesh.indices);
        EXPECT_EQ(found.edge_polylines, given.edge_polylines);
        // The error must reach the caller with its type kept, even when thrown during work on the
        // pool. The lambda spells out its return type because a body that only throws would be
        // deduced as void.
        EXPECT_THROW(tessellate_brep_keep_count(
                         brep, 0, []() -> TessellationLengths { throw InternalError("no size"); }, &pool),
                     InternalError);
    }
}

TEST(Tessellation, ForwardsCarryTheirFields)
{
    const TrimmedBrep brep = cylinder_trim_brep(TrimKind::polylines);
    const BrepTessellation full = tessellate_brep_with_edge_polylines(brep, 0, 3, 0.01, 0.0);
    // The shorter entry points are held against the full result: each must carry the same
    // triangles along with the fields it offers.
    const MeshWithFaceCounts forward = tessellate_brep_plain_forward(brep, 0.01, 0.0);
    EXPECT_EQ(forward.mesh.indices, full.mesh.indices);
    EXPECT_EQ(forward.face_triangle_counts, full.face_triangle_counts);
    EXPECT_FALSE(forward.mesh.has_uvs);
    const MeshWithEdgePolylines kept = tessellate_brep_keep_count(brep, 0, 0.01, 0.0);
    EXPECT_EQ(kept.mesh.indices, full.mesh.indices);
    EXPECT_EQ(kept.edge_polylines.size(), full.edge_polylines.size());
    EXPECT_EQ(kept.sliver_piece_count, full.sliver_piece_count);
    // Any other mode gives texture coordinates.
    EXPECT_TRUE(tessellate_brep(brep, 0, 0, 0.01, 0.0).mesh.has_uvs);
}

}  // namespace
}  // namespace morvalden
