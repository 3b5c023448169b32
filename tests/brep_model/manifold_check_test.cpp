#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/brep_fixtures.h"
#include "brep_model/manifold/manifold_check.h"
#include "core/disjoint_sets.h"
#include "core/error.h"

namespace morvalden {

void PrintTo(const ManifoldReport& r, std::ostream* out)
{
    *out << r.face_count << "/" << r.edge_count << "/" << r.vertex_count << "/" << r.boundary_edge_count << "/"
         << r.nonmanifold_edge_count << "/" << r.pinched_vertex_count;
}

namespace {

using test::append_polygon_faces;
using test::box_brep;
using test::box_polygons;

ManifoldReport counts(std::uint64_t faces, std::uint64_t edges, std::uint64_t vertices, std::uint64_t boundary,
                      std::uint64_t nonmanifold, std::uint64_t pinched)
{
    return {faces, edges, vertices, boundary, nonmanifold, pinched};
}

// The box with every coedge on a pcurve of its face's plane instead of a polyline.
TrimmedBrep box_on_pcurves()
{
    TrimmedBrep b = box_brep({0, 0, 0}, {2, 1, 1});
    for (const BrepFace& face : b.faces) {
        const Frame f = b.surfaces[*face.surface]->as<Surface::Plane>()->frame;
        auto uv = [&f](Vec3 p) { return Vec3{dot(p - f.origin, f.x_axis), dot(p - f.origin, f.y_axis), 0}; };
        for (std::uint64_t c : b.loops[face.loops[0]].coedges) {
            BrepCoedge& coedge = b.coedges[c];
            const std::vector<Vec3>& poly = b.polylines[*coedge.polyline];
            coedge.pcurve = b.pcurves.size();
            b.pcurves.emplace_back(Curve{Curve::Line{uv(poly.front()), uv(poly.back())}});
            coedge.pcurve_t0 = 0.0;
            coedge.pcurve_t1 = 1.0;
            coedge.polyline.reset();
        }
    }
    b.polylines.clear();
    return b;
}

// Three triangles hinged on the edge (0,0,0)-(0,0,1), like pages of a book.
TrimmedBrep three_pages()
{
    test::PolygonFaces pages;
    pages.points = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}};
    pages.faces = {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}};
    TrimmedBrep b;
    append_polygon_faces(b, pages);
    return b;
}

TrimmedBrep loopless_face(std::optional<Surface> surface)
{
    TrimmedBrep b;
    b.surfaces.push_back(std::move(surface));
    b.faces.push_back({0, {}, false});
    return b;
}

TEST(ManifoldReport, Shapes)
{
    struct Case {
        std::string what;
        TrimmedBrep brep;
        ManifoldReport expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty record", TrimmedBrep{}, counts(0, 0, 0, 0, 0, 0)});
    cases.push_back({"closed box", box_brep(), counts(6, 12, 8, 0, 0, 0)});
    {
        TrimmedBrep open = box_brep();
        open.faces.pop_back();
        cases.push_back({"box without its top", std::move(open), counts(5, 12, 8, 4, 0, 0)});
    }
    {
        TrimmedBrep two = box_brep({0, 0, 0}, {1, 1, 1});
        append_polygon_faces(two, box_polygons({1, 1, 1}, {2, 2, 2}));
        cases.push_back({"boxes touching at a corner", std::move(two), counts(12, 24, 15, 0, 0, 1)});
    }
    {
        TrimmedBrep two = box_brep({0, 0, 0}, {1, 1, 1});
        append_polygon_faces(two, box_polygons({3, 0, 0}, {4, 1, 1}));
        cases.push_back({"two separate boxes", std::move(two), counts(12, 24, 16, 0, 0, 0)});
    }
    cases.push_back({"three faces on one edge", three_pages(), counts(3, 7, 5, 6, 1, 0)});
    {
        // Without edge ids every coedge is an edge of its own and no end is
        // welded by position: each face keeps its own four corners.
        TrimmedBrep loose = box_brep();
        for (BrepCoedge& c : loose.coedges) c.edge.reset();
        cases.push_back({"box without edge ids", std::move(loose), counts(6, 24, 24, 24, 0, 0)});
    }
    cases.push_back({"box on pcurves", box_on_pcurves(), counts(6, 12, 8, 0, 0, 0)});
    {
        // No coedge has geometry: vertices come from the loop joins alone.
        TrimmedBrep bare = box_brep();
        for (BrepCoedge& c : bare.coedges) c.polyline.reset();
        cases.push_back({"box without geometry", std::move(bare), counts(6, 0, 6, 0, 0, 0)});
    }
    {
        // A one-point polyline at a corner inside a loop is no edge.
        TrimmedBrep b = box_brep();
        b.polylines.push_back({b.polylines[b.coedges[0].polyline.value()].back()});
        b.coedges.push_back({std::nullopt, b.polylines.size() - 1, 999, std::nullopt, 0, 0, false});
        auto& loop = b.loops[0].coedges;
        loop.insert(loop.begin() + 1, b.coedges.size() - 1);
        cases.push_back({"degenerate coedge", std::move(b), counts(6, 12, 8, 0, 0, 0)});
    }
    {
        // Indices beyond their lists are skipped, wherever they appear.
        // A face on a missing surface still has its polylines sampled.
        TrimmedBrep b = box_brep();
        b.faces[0].surface = 77;
        b.loops[0].coedges.push_back(1000);
        b.faces.push_back({77, {55}, false});
        b.faces.push_back({std::nullopt, {55}, false});
        b.coedges[3].pcurve = 42;
        // Neither index gives points: that use of its edge drops out (leaving the
        // other use a boundary edge) and its two ends join into one vertex.
        b.coedges[3].polyline = 43;
        cases.push_back({"indices out of range", std::move(b), counts(8, 12, 7, 1, 0, 0)});
    }
    {
        // Edge ids at the top of the range: keys made for id-less coedges must
        // not run into them.
        TrimmedBrep b;
        test::PolygonFaces quad{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
        append_polygon_faces(b, quad);
        const std::uint64_t ids[] = {UINT64_MAX, 0, 1, 2};
        for (int i = 0; i < 4; ++i) b.coedges[i].edge = ids[i];
        quad.points = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}};
        append_polygon_faces(b, quad);
        for (std::size_t i = 4; i < 8; ++i) b.coedges[i].edge.reset();
        cases.push_back({"largest edge ids", std::move(b), counts(2, 8, 8, 8, 0, 0)});
    }
    {
        // Coordinates so far apart that the box diagonal overflows: the
        // tolerance falls back to 1e-12 and the cells of the corners saturate.
        TrimmedBrep far = box_brep({-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308});
        cases.push_back({"box beyond the float range", std::move(far), counts(6, 12, 8, 0, 0, 0)});
    }
    {
        // A NaN end of one use of an edge: the other use still pairs the ends.
        TrimmedBrep b = box_brep();
        b.polylines[0][0] = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
        cases.push_back({"box with a NaN point", std::move(b), counts(6, 12, 8, 0, 0, 0)});
    }

    cases.push_back({"loop-less plane", loopless_face(Surface{Surface::Plane{}}), counts(1, 4, 0, 4, 0, 0)});
    cases.push_back({"loop-less sphere", loopless_face(Surface{Surface::Sphere{{}, 1.0}}), counts(1, 0, 0, 0, 0, 0)});
    cases.push_back(
        {"loop-less cylinder", loopless_face(Surface{Surface::Cylinder{{}, 1.0}}), counts(1, 2, 0, 2, 0, 0)});
    cases.push_back({"loop-less torus", loopless_face(Surface{Surface::Torus{{}, 3.0, 1.0}}), counts(1, 0, 0, 0, 0, 0)});
    cases.push_back({"loop-less, empty slot", loopless_face(std::nullopt), counts(1, 0, 0, 0, 0, 0)});
    {
        // A bilinear patch whose side u = 0 is one point: three open sides.
        const Surface patch{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt,
                                              {0, 0, 1, 1}, {0, 0, 1, 1})};
        cases.push_back({"loop-less patch with a pole", loopless_face(patch), counts(1, 3, 0, 3, 0, 0)});
    }

    for (const Case& c : cases) {
        const ManifoldReport got = manifold_report(c.brep);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ManifoldReport, BrokenNurbsDomainIsInternalFailure)
{
    // A loop-less face needs its surface's domain; knots too short to hold it
    // make a broken record, reported as such rather than read past the list.
    const Surface broken{nurbs_surface_new(2, 2, 3, 3, std::vector<Vec3>(9), std::nullopt, {0, 1}, {0, 1})};
    EXPECT_THROW((void)manifold_report(loopless_face(broken)), InternalError);
}

TEST(ManifoldReport, CoedgeDirectionsComeFromPositions)
{
    // Reversed point orders, set reversed bytes and reversed loops: the record's
    // own orientation is never read.
    TrimmedBrep b = box_brep();
    for (std::size_t i = 0; i < b.polylines.size(); i += 2) std::swap(b.polylines[i][0], b.polylines[i][1]);
    for (std::size_t i = 0; i < b.coedges.size(); i += 3) b.coedges[i].reversed = true;
    for (std::size_t i = 0; i < b.loops.size(); i += 2) {
        std::reverse(b.loops[i].coedges.begin(), b.loops[i].coedges.end());
    }
    EXPECT_EQ(manifold_report(b), counts(6, 12, 8, 0, 0, 0));
    // The same with two boxes touching at one corner still finds the pinch.
    append_polygon_faces(b, box_polygons({1, 1, 1}, {2, 2, 2}));
    std::swap(b.polylines[30][0], b.polylines[30][1]);
    EXPECT_EQ(manifold_report(b), counts(12, 24, 15, 0, 0, 1));
}

TEST(ManifoldReport, CoedgeEndsTakePrecedenceOverPcurveEnds)
{
    // A square whose pcurves are single points in (u, v): only the recorded
    // coedge ends give its sides any length.
    TrimmedBrep b;
    b.surfaces.emplace_back(Surface{Surface::Plane{}});
    b.pcurves.emplace_back(Curve{Curve::Line{{0.5, 0.5, 0}, {0.5, 0.5, 0}}});
    BrepLoop loop;
    for (std::uint64_t i = 0; i < 4; ++i) {
        b.coedges.push_back({0, std::nullopt, i, std::nullopt, 0.0, 1.0, false});
        loop.coedges.push_back(i);
    }
    b.loops.push_back(loop);
    b.faces.push_back({0, {0}, false});
    EXPECT_EQ(manifold_report(b), counts(1, 0, 4, 0, 0, 0));

    const Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (std::uint64_t i = 0; i < 4; ++i) b.coedge_ends[i] = {corners[i], corners[(i + 1) % 4]};
    EXPECT_EQ(manifold_report(b), counts(1, 4, 4, 4, 0, 0));
}

TEST(ManifoldReport, ClosedTriangulatedSphere)
{
    TrimmedBrep b;
    append_polygon_faces(b, test::sphere_triangles(12, 16));
    // Euler: V - E + F = 2 with F = 2 * 16 * 11 = 352, E = 528, V = 178.
    EXPECT_EQ(manifold_report(b), counts(352, 528, 178, 0, 0, 0));
}

TEST(DisjointSets, FindUniteAndRoots)
{
    DisjointSets sets(6);
    EXPECT_EQ(sets.class_count(), 6u);
    EXPECT_TRUE(sets.unite(0, 1));
    EXPECT_EQ(sets.find(0), 1u);  // the first argument's root goes under the second's
    EXPECT_TRUE(sets.unite(2, 3));
    EXPECT_TRUE(sets.unite(1, 3));
    EXPECT_FALSE(sets.unite(0, 2));
    EXPECT_TRUE(sets.same(0, 2));
    EXPECT_FALSE(sets.same(0, 4));
    EXPECT_EQ(sets.class_count(), 3u);
    EXPECT_THROW(sets.find(6), InternalError);
    EXPECT_THROW(sets.unite(0, 99), InternalError);
    sets.reset(2);
    EXPECT_EQ(sets.class_count(), 2u);
}


}  // namespace
}  // namespace morvalden
