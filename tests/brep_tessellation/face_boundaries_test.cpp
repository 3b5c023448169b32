#include "brep_tessellation/face/face_boundaries.h"

#include <gtest/gtest.h>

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
    run.boundaries = build_face_boundaries(preparation.faces(), edges, segments, chord, threads > 1 ? &pool : nullptr);
    for (const auto& [key, points] : edges) run.edges.emplace_back(key, points);
    segments.for_each([&](Vec3 a, Vec3 b) { run.segments.emplace_back(a, b); });
    return run;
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
    for (const Case& c : cases) {
        const BoundaryRun one = run_boundaries(c.brep, c.chord, 1);
        ASSERT_GE(one.boundaries.size(), 2u) << c.name;
        EXPECT_FALSE(one.edges.empty()) << c.name;
        for (const unsigned threads : {2u, 3u, 8u})
            EXPECT_TRUE(one == run_boundaries(c.brep, c.chord, threads)) << c.name << " on " << threads << " threads";
    }
}

}  // namespace
}  // namespace morvalden
