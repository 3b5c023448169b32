#include "brep_model/trimmed_brep/coedge_source.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/nurbs/surface_closedness.h"
#include "core/work_pool.h"
#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

BrepCoedge polyline_coedge(std::optional<std::uint64_t> edge, std::uint64_t polyline, std::optional<std::uint64_t> curve)
{
    BrepCoedge c;
    c.edge = edge;
    c.polyline = polyline;
    c.curve = curve;
    return c;
}

BrepCoedge pcurve_coedge(std::optional<std::uint64_t> edge, std::optional<std::uint64_t> pcurve)
{
    BrepCoedge c;
    c.edge = edge;
    c.pcurve = pcurve;
    c.pcurve_t0 = 0.0;
    c.pcurve_t1 = 1.0;
    return c;
}

// Faces on a cylinder (0), a plane (1) and a sphere (2) sharing edge 5, with
// broken indices here and there, as a file may hold them.
TrimmedBrep shared_edge_brep()
{
    TrimmedBrep b;
    b.surfaces = {test::standard_cylinder(1.0), test::standard_plane(), test::standard_sphere(1.0), std::nullopt};
    b.polylines = {{{1, 0, 0}, {1, 0, 1}}};
    b.curves = {Curve{Curve::Trimmed{true, Curve{Curve::Line{{1, 0, 0}, {1, 0, 1}}}}}};
    b.pcurves = {test::uv_line({0, 0}, {0, 1}), std::nullopt};
    b.coedges = {
        polyline_coedge(5, 0, 0),             // 0: cylinder, polyline kind
        pcurve_coedge(std::nullopt, 0),       // 1: cylinder, no edge id
        polyline_coedge(6, 42, std::nullopt), // 2: cylinder, polyline index out of range
        polyline_coedge(5, 0, 0),             // 3: plane
        pcurve_coedge(5, 0),                  // 4: sphere
        pcurve_coedge(5, 1),                  // 5: cylinder, second loop: the first pcurve-kind use there, an empty slot
        pcurve_coedge(5, 0),                  // 6: cylinder, a later pcurve-kind use: not the partner
        polyline_coedge(5, 0, 0),             // 7: on a face without a surface
    };
    b.loops = {{{0, 1, 2, 99}, false}, {{3}, false}, {{4}, false}, {{5, 6}, true}, {{7}, false}};
    b.faces = {{0, {0, 3, 77}, false}, {1, {1}, false}, {2, {2}, false}, {std::nullopt, {4}, false},
               {9, {4}, false},         {3, {4}, false}};
    b.edge_tolerances[5] = 0.25;
    b.marked_edges.insert(5);
    b.coedge_ends[4] = {{1, 0, 0}, {1, 0, 1}};
    b.trim_flag = true;
    return b;
}

const CoedgeSource& by_coedge(const BrepTrimLoops& loops, std::uint64_t coedge)
{
    for (const CoedgeSource& s : loops.sources) {
        if (s.coedge == coedge) return s;
    }
    throw std::runtime_error("no source for that coedge");
}

TEST(BuildBrepTrimLoops, RecordsFollowTheBrepAndSkipBrokenIndices)
{
    const TrimmedBrep b = shared_edge_brep();
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
    ASSERT_EQ(loops.faces.size(), 3u);  // faces on a missing, out-of-range or empty surface are left out
    ASSERT_EQ(loops.faces[0].loops.size(), 2u);
    EXPECT_EQ(loops.faces[0].loops[0].sources.size(), 3u);  // coedge 99 is out of range
    EXPECT_TRUE(loops.faces[0].loops[1].is_hole);
    ASSERT_EQ(loops.sources.size(), 7u);

    const auto& s0 = by_coedge(loops, 0);
    EXPECT_EQ(s0.edge_id(), 5u);
    EXPECT_EQ(s0.edge_tolerance(), 0.25);
    ASSERT_EQ(s0.neighbours.size(), 2u);  // the plane, then the sphere; not its own cylinder
    EXPECT_EQ(s0.neighbours[0].index, 1u);
    EXPECT_EQ(s0.neighbours[1].index, 2u);
    EXPECT_TRUE(s0.trim_flag());
    EXPECT_TRUE(std::get<PolylineCoedge>(s0.kind).marked);
    EXPECT_TRUE(s0.is_straight());  // a Trimmed line

    const auto& s1 = by_coedge(loops, 1);  // no edge id: an edge of its own
    EXPECT_FALSE(s1.edge_id());
    EXPECT_EQ(s1.edge_tolerance(), 0.0);
    EXPECT_TRUE(s1.neighbours.empty());
    EXPECT_FALSE(s1.trim_flag());
    EXPECT_FALSE(s1.is_straight());  // a line pcurve, but on a cylinder

    const auto& s2 = by_coedge(loops, 2);  // a polyline index out of range: an empty polyline
    ASSERT_TRUE(std::holds_alternative<PolylineCoedge>(s2.kind));
    EXPECT_TRUE(std::get<PolylineCoedge>(s2.kind).polyline.empty());
    std::optional<Vec2> previous{Vec2{7, 7}};
    EXPECT_TRUE(s2.sample_trim(previous, 1e-3).empty());
    EXPECT_EQ(previous, (Vec2{7, 7}));

    const auto& sphere = by_coedge(loops, 4);
    const auto& k = std::get<PcurveCoedge>(sphere.kind);
    EXPECT_TRUE(k.end_points);
    ASSERT_EQ(sphere.neighbours.size(), 2u);
    ASSERT_EQ(k.partners.size(), 2u);
    EXPECT_EQ(sphere.neighbours[0].index, 0u);
    EXPECT_EQ(k.partners[0].pcurve, nullptr);  // the first pcurve-kind use on the cylinder names an empty slot
    EXPECT_EQ(k.partners[1].pcurve, nullptr);  // the plane holds only a polyline-kind use

    // Each face's own surface comes with its closedness and poles, found when the loops are built.
    for (const FaceTrimLoops& f : loops.faces) {
        EXPECT_EQ(f.surface.closed, surface_closed_uv(*f.surface.surface)) << f.face;
        const SurfacePoles poles = find_surface_poles(*f.surface.surface);
        EXPECT_EQ(f.surface.poles.v_min, poles.v_min) << f.face;
        EXPECT_EQ(f.surface.poles.v_max, poles.v_max) << f.face;
    }
    EXPECT_TRUE(sphere.own.poles.v_min && sphere.own.poles.v_max);
    EXPECT_EQ(s0.own.closed, (std::pair{true, false}));  // the cylinder

    // The loops' source lists and the sources' neighbour lists share one list
    // each: every loop names its own coedges in order, and a moved record
    // still does.
    BrepTrimLoops copy_source = build_brep_trim_loops(b, cache);
    const BrepTrimLoops moved = std::move(copy_source);
    std::size_t next_source = 0;
    for (const FaceTrimLoops& f : moved.faces) {
        const std::vector<std::uint64_t>& face_loops = b.faces[static_cast<std::size_t>(f.face)].loops;
        std::size_t li = 0;
        for (const TrimLoop& loop : f.loops) {
            while (!brep_loop_at(b, face_loops.at(li))) ++li;
            std::vector<std::uint64_t> want, got;
            for (const std::uint64_t ci : brep_loop_at(b, face_loops.at(li++))->coedges) {
                if (brep_coedge_at(b, ci)) want.push_back(ci);
            }
            for (const std::size_t i : loop.sources) {
                EXPECT_EQ(i, next_source++) << f.face;
                got.push_back(moved.sources.at(i).coedge);
            }
            EXPECT_EQ(got, want) << f.face;
        }
    }
    EXPECT_EQ(next_source, moved.sources.size());
    for (std::size_t i = 0; i < moved.sources.size(); ++i) {
        const CoedgeSource& a = moved.sources[i];
        const CoedgeSource& fresh = loops.sources[i];
        ASSERT_EQ(a.surface_count(), fresh.surface_count()) << i;
        for (std::size_t k = 1; k < a.surface_count(); ++k) {
            EXPECT_EQ(a.surface_at(k).index, fresh.surface_at(k).index) << i;
            EXPECT_NE(a.surface_at(k).index, a.own.index) << i;
        }
    }
}

// On a pool the faces' surfaces are sampled ahead, in parallel: every face
// must still get its own surface's closedness and poles, surfaces named by
// several faces and faces on missing surfaces included.
TEST(BuildBrepTrimLoops, SurfacesSampledOnAPoolMatchThePlainPass)
{
    TrimmedBrep b;
    b.surfaces = {test::nurbs_tube(1.0, 2.0), test::standard_cone(1.0, 0.5), std::nullopt, test::standard_sphere(1.0),
                  test::nurbs_flat_patch(1.0), test::standard_plane()};
    for (const std::uint64_t s : {4, 0, 1, 2, 0, 3, 7, 5, 1, 4, 0}) b.faces.push_back({s, {}, false});
    TrimSampleCache plain_cache, pool_cache;
    const BrepTrimLoops plain = build_brep_trim_loops(b, plain_cache);
    WorkPool pool(4);
    const BrepTrimLoops pooled = build_brep_trim_loops(b, pool_cache, &pool);
    ASSERT_EQ(plain.faces.size(), 9u);
    ASSERT_EQ(pooled.faces.size(), plain.faces.size());
    for (std::size_t i = 0; i < plain.faces.size(); ++i) {
        const SurfaceRef& a = plain.faces[i].surface;
        const SurfaceRef& p = pooled.faces[i].surface;
        EXPECT_EQ(pooled.faces[i].face, plain.faces[i].face);
        EXPECT_EQ(p.index, a.index) << i;
        EXPECT_EQ(p.surface, a.surface) << i;
        EXPECT_EQ(p.closed, a.closed) << i;
        EXPECT_EQ(p.poles.apex.has_value(), a.poles.apex.has_value()) << i;
        if (p.poles.apex && a.poles.apex) {
            EXPECT_EQ(p.poles.apex->v, a.poles.apex->v) << i;
        }
        EXPECT_EQ((std::array{p.poles.u_min, p.poles.u_max, p.poles.v_min, p.poles.v_max}),
                  (std::array{a.poles.u_min, a.poles.u_max, a.poles.v_min, a.poles.v_max}))
            << i;
    }
    EXPECT_EQ(plain.faces[1].surface.closed, (std::pair{true, false}));  // the NURBS tube
    EXPECT_TRUE(plain.faces[2].surface.poles.apex);                    // the cone
}

TEST(CoedgeSource, ChordTestLooksOnlyAtCurvedSurfaces)
{
    TrimmedBrep b;
    b.surfaces = {test::standard_plane(), test::standard_cylinder(1.0)};
    b.polylines = {{{1, 0, 0}, {0, 1, 0}}};
    b.coedges = {polyline_coedge(1, 0, std::nullopt), polyline_coedge(1, 0, std::nullopt),
                 polyline_coedge(2, 0, std::nullopt)};
    b.loops = {{{0}, false}, {{1}, false}, {{2}, false}};
    b.faces = {{0, {0}, false}, {1, {1}, false}, {0, {2}, false}};
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
    const Vec3 a{1, 0, 0}, c{0, 1, 1};  // a chord slanting across the cylinder
    EXPECT_TRUE(loops.source(0).chord_leaves_surfaces(a, c, 1e-3));   // the plane face sees its cylinder neighbour
    EXPECT_TRUE(loops.source(1).chord_leaves_surfaces(a, c, 1e-3));
    EXPECT_FALSE(loops.source(2).chord_leaves_surfaces(a, c, 1e-3));  // a plane with no curved neighbour
    EXPECT_FALSE(loops.source(1).chord_leaves_surfaces({1, 0, 0}, {1, 0, 1}, 1e-3));  // along a generator
    EXPECT_EQ(loops.sources[1].surface_hints.size(), 2u);
}

// The chord test of a polyline coedge places both ends of a chord with one
// inverter from the run's pool: its answers, and the hints it leaves for the
// next chord, are those of fresh inverters placing the ends one after the
// other, chord after chord, on its own curved surface and a curved neighbour.
TEST(CoedgeSource, PooledChordTestAnswersAsFreshInverters)
{
    TrimmedBrep b;
    b.surfaces = {test::nurbs_tube(1.0, 2.0), test::standard_plane(), test::nurbs_flat_patch(1.0)};
    b.polylines = {{{1, 0, 0}, {0, 1, 0.5}}};
    b.coedges = {polyline_coedge(1, 0, std::nullopt), polyline_coedge(1, 0, std::nullopt),
                 polyline_coedge(1, 0, std::nullopt)};
    b.loops = {{{0}, false}, {{1}, false}, {{2}, false}};
    b.faces = {{0, {0}, false}, {1, {1}, false}, {2, {2}, false}};
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
    const auto bits = [](const std::optional<Vec2>& h) {
        return h ? std::array{std::bit_cast<std::uint64_t>(h->x), std::bit_cast<std::uint64_t>(h->y)}
                 : std::array<std::uint64_t, 2>{1, 1};
    };
    for (const CoedgeSource& pooled : loops.sources) {
        CoedgeSource fresh = pooled;  // no cache: a fresh inverter per point
        fresh.cache = nullptr;
        // Chords up the tube and across it, some far off the patch, in the
        // order a simplification asks them: the hints carry over.
        for (int k = 0; k < 24; ++k) {
            const double t = 0.25 * k;
            const Vec3 a{std::cos(t), std::sin(t), 0.08 * k};
            const Vec3 c{std::cos(t + 0.3 + 0.02 * k), std::sin(t + 0.3 + 0.02 * k), 0.08 * k + (k % 3) * 0.1};
            const double tolerance = k % 4 == 0 ? 1e-2 : 1e-4;
            EXPECT_EQ(pooled.chord_leaves_surfaces(a, c, tolerance), fresh.chord_leaves_surfaces(a, c, tolerance))
                << pooled.coedge << " chord " << k;
            ASSERT_EQ(pooled.surface_hints.size(), fresh.surface_hints.size());
            for (std::size_t i = 0; i < pooled.surface_hints.size(); ++i) {
                EXPECT_EQ(bits(pooled.surface_hints[i]), bits(fresh.surface_hints[i])) << pooled.coedge << " chord " << k;
            }
        }
        // The tests hold each curved surface's inverter from the first chord
        // on: a borrow meanwhile gets another, answering alike; a copy of the
        // source holds none; ending the tests gives them back to the pool.
        const CoedgeSource copy = pooled;
        EXPECT_EQ(copy.chord_loans.size(), 0u);
        std::vector<std::pair<const Surface*, const SurfaceInverter*>> held;
        for (std::size_t i = 0; i < pooled.chord_loans.size(); ++i) {
            if (!pooled.chord_loans.held(i)) continue;
            const Surface& s = *pooled.surface_at(i).surface;
            SurfaceInverter& lent = *pooled.chord_loans.held(i);
            SurfaceInverterPool::Loan nested = cache.inverters().borrow(s);
            EXPECT_NE(&*nested, &lent);
            const Vec3 q{0.6, 0.7, 0.4};
            EXPECT_EQ(bits(nested(q, std::nullopt)), bits(lent(q, std::nullopt))) << pooled.coedge << " surface " << i;
            held.emplace_back(&s, &lent);
        }
        EXPECT_EQ(held.size(), 2u) << pooled.coedge;
        pooled.end_chord_tests();
        for (const auto& [s, lent] : held) EXPECT_EQ(&*cache.inverters().borrow(*s), lent) << pooled.coedge;
    }
}

TEST(CoedgeSource, ProjectionsArePerEdgeAndSurfaceOncePerRun)
{
    const TrimmedBrep b = test::cylinder_trim_brep(test::TrimKind::polylines);
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
    std::vector<std::vector<TrimSample>> first;
    for (const CoedgeSource& s : loops.sources) {
        std::optional<Vec2> previous;
        first.push_back(s.sample_trim(previous, 1e-3));
    }
    // Bottom, top and seam on the cylinder, bottom and top on their caps: five pairs,
    // each stored once; the seam's second use and the circles' other sides reuse them.
    EXPECT_EQ(cache.stats().projection_stores, 5u);
    EXPECT_GT(cache.stats().projection_hits, 0u);
    // The fine request is the same request.
    for (std::size_t i = 0; i < loops.sources.size(); ++i) {
        std::optional<Vec2> previous;
        EXPECT_EQ(loops.sources[i].sample_trim_fine(previous, 1e-3), first[i]);
    }
}

TEST(CoedgeSource, PlacesAnEdgesStoredPointsInItsDirectionOrDeclines)
{
    // A quarter arc of the unit cylinder at z = 0 (edge 1) used both ways, a
    // full circle from pi (edge 2, closed), a pcurve-kind use of the arc, a
    // full circle from the seam (edge 3) used both ways and a closed edge
    // running out to pi and back (edge 4).
    const auto at = [](double a, double r = 1.0) { return Vec3{r * std::cos(a), r * std::sin(a), 0.0}; };
    TrimmedBrep b;
    b.surfaces = {test::standard_cylinder(1.0)};
    b.polylines = {test::circle_polyline(1.0, 0.0, 0.0, kPi / 2, 4, at(0), at(kPi / 2)),
                   test::circle_polyline(1.0, 0.0, -kPi, kPi, 4, at(kPi), at(kPi)),
                   test::circle_polyline(1.0, 0.0, 0.0, 2 * kPi, 5, at(0), at(0)),
                   {at(0), at(kPi / 2), at(kPi), at(kPi / 2), at(0)}};
    b.pcurves = {test::uv_line({0, 0}, {kPi / 2, 0})};
    b.coedges = {polyline_coedge(1, 0, std::nullopt), polyline_coedge(1, 0, std::nullopt),
                 polyline_coedge(2, 1, std::nullopt), pcurve_coedge(1, 0),
                 polyline_coedge(3, 2, std::nullopt), polyline_coedge(3, 2, std::nullopt),
                 polyline_coedge(4, 3, std::nullopt)};
    b.coedges[1].reversed = true;
    b.coedges[5].reversed = true;
    b.loops = {{{0, 1, 2, 3, 4, 5, 6}, false}};
    b.faces = {{0, {0}, false}};
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);

    std::vector<Vec3> along;  // 0 .. pi/2, finer than the polyline
    for (int i = 0; i <= 6; ++i) along.push_back(at(kPi / 12 * i));
    const std::vector<Vec3> against(along.rbegin(), along.rend());
    std::vector<Vec3> astray = along;
    astray[3] = at(kPi / 4, 1.1);
    std::vector<Vec3> elsewhere;  // an arc of the same circle starting at pi/2
    for (int i = 0; i <= 6; ++i) elsewhere.push_back(at(kPi / 2 + kPi / 12 * i));
    // The whole circle from the seam, finer than its polyline and unevenly
    // spaced as a sampling refined in places is, ending on its start exactly.
    std::vector<Vec3> ring{at(0)};
    for (int i = 1; i < 24; ++i) ring.push_back(at(2 * kPi / 24 * (i + 0.3 * std::sin(i))));
    ring.push_back(at(0));
    const std::vector<Vec3> ring_back(ring.rbegin(), ring.rend());
    std::vector<Vec3> ring_elsewhere(ring.begin() + 6, ring.end() - 1);  // the same circle from pi/2
    ring_elsewhere.insert(ring_elsewhere.end(), ring.begin(), ring.begin() + 7);
    std::vector<Vec3> retrace;  // out to pi and back: both directions fit
    for (int i = 0; i <= 12; ++i) retrace.push_back(at(kPi / 6 * (i <= 6 ? i : 12 - i)));
    struct Case {
        const char* name;
        std::size_t coedge;
        const std::vector<Vec3>* points;
        bool placed;
        bool turned;  // out in the reverse of the given order
    };
    const Case cases[] = {
        {"stored along this coedge", 0, &along, true, false},
        {"stored against this coedge", 0, &against, true, true},
        {"a reversed coedge, stored along its polyline", 1, &along, true, true},
        {"a reversed coedge, stored its way", 1, &against, true, false},
        {"a point off the surface beyond reach", 0, &astray, false, false},
        {"ends beyond reach of the coedge's ends", 0, &elsewhere, false, false},
        {"a closed edge, stored points of an arc of it", 2, &along, false, false},
        {"traced by a pcurve", 3, &along, false, false},
        {"a closed edge from the seam, stored along this coedge", 4, &ring, true, false},
        {"a closed edge from the seam, stored against this coedge", 4, &ring_back, true, true},
        {"a reversed closed edge, stored along its polyline", 5, &ring, true, true},
        {"a reversed closed edge, stored its way", 5, &ring_back, true, false},
        {"a closed edge stored from another start", 4, &ring_elsewhere, false, false},
        {"a closed edge whose interior fits both directions", 6, &retrace, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Vec2> previous = Vec2{0.5, 7.0};
        const auto out = loops.sources[c.coedge].place_edge_points(*c.points, previous, 1e-3, 0.05);
        ASSERT_EQ(out.has_value(), c.placed);
        if (!c.placed) {
            EXPECT_EQ(previous, (Vec2{0.5, 7.0}));
            continue;
        }
        ASSERT_EQ(out->size(), c.points->size());
        for (std::size_t i = 0; i < out->size(); ++i) {
            const std::size_t j = c.turned ? out->size() - 1 - i : i;
            EXPECT_EQ((*out)[i].point, (*c.points)[j]) << i;
            const Vec2 uv = (*out)[i].uv;
            EXPECT_LE(distance(evaluate_surface_point(*b.surfaces[0], uv.x, uv.y), (*out)[i].point), 1e-12) << i;
            // Continuous across the seam: no step jumps a period.
            if (i > 0) {
                EXPECT_LT(std::fabs(uv.x - (*out)[i - 1].uv.x) + std::fabs(uv.y - (*out)[i - 1].uv.y), 1.0) << i;
            }
        }
        EXPECT_EQ(previous, out->back().uv);
    }
}

}  // namespace
}  // namespace morvalden
