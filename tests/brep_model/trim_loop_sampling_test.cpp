// Sampling every trim loop of B-reps built in code, the way the face mesher
// does: loops in face order, one previous end threaded through each loop, one
// cache for the run.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <map>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/nurbs/surface_closedness.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;

// The source pointer aims into the sources of the BrepTrimLoops given to sample_all, so that
// object has to outlive the samples; passing sample_all a temporary would leave the pointer
// dangling.
struct SampledCoedge {
    const CoedgeSource* source = nullptr;
    std::vector<TrimSample> samples;
};

struct SampledLoop {
    const Surface* surface = nullptr;
    std::vector<SampledCoedge> coedges;
};

// Each loop starts with an empty previous_end, so its first coedge has no end to continue from and
// nothing carries over from the loop before. The coedges are sampled in the order of loop.sources,
// since each sample_trim call is handed the end left by the one before it.
std::vector<SampledLoop> sample_all(const BrepTrimLoops& loops, double tol)
{
    std::vector<SampledLoop> out;
    for (const FaceTrimLoops& face : loops.faces) {
        for (const TrimLoop& loop : face.loops) {
            SampledLoop sampled{face.surface.surface, {}};
            std::optional<Vec2> previous_end;
            for (const std::size_t i : loop.sources) {
                sampled.coedges.push_back({&loops.sources[i], loops.sources[i].sample_trim(previous_end, tol)});
            }
            out.push_back(std::move(sampled));
        }
    }
    return out;
}

// The coedge's vertices in its own direction: its polyline's ends, or its end-point entry.
std::pair<Vec3, Vec3> vertices_of(const TrimmedBrep& brep, const CoedgeSource& s)
{
    // A polyline is shared by both directions of use, so a reversed coedge swaps its first and
    // last points. A coedge without a polyline needs an entry in coedge_ends, which is taken as it
    // stands, without a swap.
    const BrepCoedge& c = brep.coedges[s.coedge];
    if (c.polyline) {
        const std::vector<Vec3>& p = brep.polylines[*c.polyline];
        return c.reversed ? std::pair{p.back(), p.front()} : std::pair{p.front(), p.back()};
    }
    return brep.coedge_ends.at(s.coedge);
}

// Searches the curve's whole domain for a parameter. When none is found the result is infinite, so
// a caller's upper bound fails instead of passing unnoticed.
double distance_to_curve(const Curve& c, Vec3 p)
{
    const auto [t0, t1] = curve_domain(c);
    const std::optional<double> t = curve_parameter_in_window(c, p, t0, t1);
    return t ? distance(evaluate_curve_point(c, *t), p) : INFINITY;
}

bool is_pole(const std::vector<Vec3>& poles, Vec3 p)
{
    for (const Vec3& q : poles) {
        if (distance(p, q) <= 1e-12) return true;
    }
    return false;
}

struct Fixture {
    const char* name;
    // Takes the trim kind so that one fixture serves both instantiations of the suite.
    std::function<TrimmedBrep(TrimKind)> make;
    std::vector<Vec3> poles;  // points where u is free
};

// An empty pole list means no u check is ever waived for that shape; only the sphere's two poles
// and the cone's tip are exempt.
std::vector<Fixture> fixtures()
{
    return {
        {"box", [](TrimKind k) { return test::box_trim_brep(k); }, {}},
        {"cylinder", [](TrimKind k) { return test::cylinder_trim_brep(k); }, {}},
        {"sphere", [](TrimKind k) { return test::sphere_trim_brep(k); }, {{0, 0, 1}, {0, 0, -1}}},
        {"cone", [](TrimKind k) { return test::cone_trim_brep(k); }, {{0, 0, 1}}},
        {"nurbs tube", [](TrimKind k) { return test::nurbs_tube_trim_brep(k); }, {}},
    };
}

constexpr double kTol = 1e-3;

class TrimLoopSampling : public ::testing::TestWithParam<TrimKind> {};

TEST_P(TrimLoopSampling, LoopsAreContinuousAndMeetTheirVerticesExactly)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const TrimmedBrep brep = f.make(GetParam());
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        for (const SampledLoop& loop : sample_all(loops, kTol)) {
            const SurfaceDomain d = surface_domain(*loop.surface);
            const auto [closed_u, closed_v] = surface_closed_uv(*loop.surface);
            // On a closed direction, neighbouring samples must stay on the same turn. With a
            // domain of 0 to 6.28 the limit is 3.14: a step from 6.2 to 0.1 measures 6.1 and
            // fails, while the same step written as 6.2 to 6.38 passes.
            const double half_u = std::fabs(d.u1 - d.u0) / 2, half_v = std::fabs(d.v1 - d.v0) / 2;
            const std::size_t n = loop.coedges.size();
            for (std::size_t k = 0; k < n; ++k) {
                const SampledCoedge& c = loop.coedges[k];
                SCOPED_TRACE(c.source->coedge);
                // Asserted first because the lines below read front() and back(), which are
                // undefined on an empty vector.
                ASSERT_GE(c.samples.size(), 2u);
                const auto [start, end] = vertices_of(brep, *c.source);
                EXPECT_EQ(c.samples.front().point, start);
                EXPECT_EQ(c.samples.back().point, end);
                for (std::size_t i = 0; i + 1 < c.samples.size(); ++i) {
                    const TrimSample& a = c.samples[i];
                    const TrimSample& b = c.samples[i + 1];
                    // A pair touching a pole skips the v check too, not just the u check.
                    if (is_pole(f.poles, a.point) || is_pole(f.poles, b.point)) continue;
                    if (closed_u) {
                        EXPECT_LT(std::fabs(b.uv.x - a.uv.x), half_u);
                    }
                    if (closed_v) {
                        EXPECT_LT(std::fabs(b.uv.y - a.uv.y), half_v);
                    }
                }
                // The next coedge (the first after the last) starts where this one ends.
                const TrimSample& last = c.samples.back();
                // The index wraps, so with three coedges the last (k = 2) is compared with coedge
                // 0, and a lone coedge with itself. No period is subtracted below, so a loop that
                // came back one turn away would fail.
                const TrimSample& next = loop.coedges[(k + 1) % n].samples.front();
                EXPECT_EQ(last.point, next.point);
                // At a pole only u is free, so v must still match there.
                EXPECT_NEAR(last.uv.y, next.uv.y, 1e-7);
                if (!is_pole(f.poles, last.point)) {
                    EXPECT_NEAR(last.uv.x, next.uv.x, 1e-7);
                }
            }
        }
    }
}

TEST_P(TrimLoopSampling, SharedEdgesAgreeFromBothSides)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const TrimmedBrep brep = f.make(GetParam());
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        // Holds pointers into sampled, which is complete and const before the map is filled, so no
        // vector growth can invalidate them.
        std::map<std::uint64_t, std::vector<const SampledCoedge*>> uses;
        const std::vector<SampledLoop> sampled = sample_all(loops, kTol);
        for (const SampledLoop& loop : sampled) {
            for (const SampledCoedge& c : loop.coedges) {
                if (c.source->edge) uses[*c.source->edge].push_back(&c);
            }
        }
        for (const auto& [edge, list] : uses) {
            SCOPED_TRACE(edge);
            // Every edge must be used by exactly two coedges, which may belong to the same loop,
            // as on a seam.
            ASSERT_EQ(list.size(), 2u);
            const Curve& curve = brep.curves[*brep.coedges[list[0]->source->coedge].curve];
            for (const SampledCoedge* c : list) {
                // The bound is far tighter than kTol: the sample points themselves must lie on the
                // edge curve, whatever tolerance the sampling was given.
                for (const TrimSample& s : c->samples) EXPECT_LE(distance_to_curve(curve, s.point), 1e-9);
            }
            // With pcurves only the distance to the curve is checked; the two uses need not have
            // equal sample counts or matching points.
            if (GetParam() == TrimKind::pcurves) continue;
            // Traced from the same polyline, both uses hold the same points (in
            // opposite order when they run opposite ways): the ends exactly, the
            // others as re-evaluated from each surface's inversion.
            std::vector<TrimSample> a = list[0]->samples, b = list[1]->samples;
            // Works on copies, since the reversal is in place and the samples are const. Equal
            // flags mean both lists already run the same way.
            if (list[0]->source->reversed != list[1]->source->reversed) std::reverse(b.begin(), b.end());
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(a.front().point, b.front().point);
            EXPECT_EQ(a.back().point, b.back().point);
            for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LE(distance(a[i].point, b[i].point), 1e-9);
        }
    }
}

// The generator's names become part of the test names, so they must be unique and hold only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(BothTraces, TrimLoopSampling, ::testing::Values(TrimKind::polylines, TrimKind::pcurves),
                         [](const auto& info) { return std::string(test::trim_kind_name(info.param)); });

}  // namespace
}  // namespace morvalden
