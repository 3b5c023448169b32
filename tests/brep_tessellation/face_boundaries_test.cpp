/*
 * Checks that building face boundaries on several threads changes nothing compared with one
 * thread. Each test B-rep is built once without a pool and then with pools of 2, 3 and 8 threads,
 * and the results are compared as whole records, iteration order of the edge map and segment set
 * included. A helper merges small bodies into one B-rep by shifting their indexes, which gives the
 * threads faces that share no edges.
 */
#include "brep_tessellation/face/face_boundaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/closed_face_fixtures.h"
#include "support/tessellation_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

// Everything a run of the boundaries leaves behind, with the map and the set
// in their iteration orders: callers read them in those orders.
struct BoundaryRun {
    std::vector<std::optional<FaceBoundary>> boundaries;
    std::vector<std::pair<std::uint64_t, std::vector<Vec3>>> edges;
    std::vector<std::pair<Vec3, Vec3>> segments;

    // The comparison goes member by member and element by element in order, so the same edges or
    // segments in another order already count as a difference.
    friend bool operator==(const BoundaryRun&, const BoundaryRun&) = default;
};

// A fresh preparation each time: its sample cache starts empty.
BoundaryRun run_boundaries(const TrimmedBrep& brep, double chord, unsigned threads)
{
    const FacePreparation preparation(brep);
    WorkPool pool(threads);
    EdgePolylineMap edges;
    SegmentSet segments;
    BoundaryRun run;
    // With one thread the pool pointer is null, which makes that run the reference. The map and
    // the set are filled by this call, so they are copied out only after it.
    run.boundaries = build_face_boundaries(preparation.faces(), edges, segments, chord, threads > 1 ? &pool : nullptr);
    for (const auto& [key, points] : edges) run.edges.emplace_back(key, points);
    segments.for_each([&](Vec3 a, Vec3 b) { run.segments.emplace_back(a, b); });
    return run;
}

// `more` appended to `b` as further bodies with edges of their own.
void append_body(TrimmedBrep& b, const TrimmedBrep& more)
{
    std::uint64_t edges = 0;
    // Edge ids are not positions in a list, so the shift is the highest id in use plus one: ids 0,
    // 4 and 7 give 8. Without any edge ids it stays 0.
    for (const BrepCoedge& c : b.coedges) edges = std::max(edges, c.edge ? *c.edge + 1 : 0);
    // An absent index stays absent; adding the offset to it would make the coedge name geometry it
    // does not have.
    const auto shift = [](std::optional<std::uint64_t> i, std::size_t by) {
        return i ? std::optional<std::uint64_t>(*i + by) : std::nullopt;
    };
    // These sizes are taken before anything is appended: with 12 coedges in `b`, coedge 0 of
    // `more` becomes 12. The coedge loop reads the pcurve, polyline and curve sizes directly,
    // which works only because those lists grow after it.
    const std::size_t coedges = b.coedges.size(), loops = b.loops.size(), surfaces = b.surfaces.size();
    for (BrepCoedge c : more.coedges) {
        c.pcurve = shift(c.pcurve, b.pcurves.size());
        c.polyline = shift(c.polyline, b.polylines.size());
        c.curve = shift(c.curve, b.curves.size());
        c.edge = shift(c.edge, edges);
        b.coedges.push_back(c);
    }
    for (BrepLoop l : more.loops) {
        for (std::uint64_t& c : l.coedges) c += coedges;
        b.loops.push_back(l);
    }
    for (BrepFace f : more.faces) {
        f.surface = shift(f.surface, surfaces);
        for (std::uint64_t& l : f.loops) l += loops;
        b.faces.push_back(f);
    }
    b.pcurves.insert(b.pcurves.end(), more.pcurves.begin(), more.pcurves.end());
    b.polylines.insert(b.polylines.end(), more.polylines.begin(), more.polylines.end());
    b.curves.insert(b.curves.end(), more.curves.begin(), more.curves.end());
    b.surfaces.insert(b.surfaces.end(), more.surfaces.begin(), more.surfaces.end());
    // `emplace` keeps an entry that is already there, so the keys must be shifted past those of
    // `b` or the new ends and tolerances would be dropped.
    for (const auto& [c, ends] : more.coedge_ends) b.coedge_ends.emplace(c + coedges, ends);
    for (const auto& [e, tol] : more.edge_tolerances) b.edge_tolerances.emplace(e + edges, tol);
    for (const std::uint64_t e : more.marked_edges) b.marked_edges.insert(e + edges);
}

TEST(FaceBoundaries, BoundariesOnThreadsAreTheSingleThreadedOnesWithTheSameMapAndSet)
{
    struct Case {
        std::string name;
        TrimmedBrep brep;
        double chord;
    };
    std::vector<Case> cases;
    for (const test::TrimKind kind : {test::TrimKind::pcurves, test::TrimKind::polylines}) {
        const std::string k = test::trim_kind_name(kind);
        cases.push_back({"20 cylinder bands by " + k, test::stacked_cylinders_trim_brep(kind, 20), 0.005});
        cases.push_back({"capped cylinder by " + k, test::cylinder_trim_brep(kind), 0.005});
        cases.push_back({"sphere zone by " + k, test::sphere_zone_brep(kind), 0.01});
        cases.push_back({"torus rings by " + k, test::torus_rings_brep(kind), 0.01});
        cases.push_back({"12 stacked bands by " + k, test::stacked_bands_brep(kind, 12), 0.01});
    }
    cases.push_back({"box with a hole", test::box_with_hole_brep(), 0.005});
    cases.push_back({"drilled sphere", test::drilled_sphere_brep(), 0.01});
    // Bodies whose faces share nothing sample at once; the copies of one body
    // repeat its points, so the set sees the same segments from several faces.
    TrimmedBrep bodies = test::cylinder_trim_brep(test::TrimKind::pcurves);
    // One body to start with and four more in each of three rounds make the 13 of the case name.
    for (int copy = 0; copy < 3; ++copy) {
        append_body(bodies, test::cylinder_trim_brep(test::TrimKind::polylines));
        append_body(bodies, test::sphere_zone_brep(test::TrimKind::pcurves));
        append_body(bodies, test::box_with_hole_brep());
        append_body(bodies, test::cylinder_trim_brep(test::TrimKind::pcurves));
    }
    cases.push_back({"13 bodies", std::move(bodies), 0.005});
    for (const Case& c : cases) {
        const BoundaryRun one = run_boundaries(c.brep, c.chord, 1);
        // A single face would leave the threads nothing to divide, and an empty edge map would
        // compare equal without proving anything.
        ASSERT_GE(one.boundaries.size(), 2u) << c.name;
        EXPECT_FALSE(one.edges.empty()) << c.name;
        for (const unsigned threads : {2u, 3u, 8u})
            EXPECT_TRUE(one == run_boundaries(c.brep, c.chord, threads)) << c.name << " on " << threads << " threads";
    }
}

}  // namespace
}  // namespace morvalden
