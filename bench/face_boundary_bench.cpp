// Building the face boundaries of whole B-reps as the face mesher does: one
// preparation, then every face in order with one edge polyline map and one
// segment set for the run. Cylinder sides cut open by a seam edge (a loop of
// their own), and cylinder bands between two circles (joined into one band
// with sampled seam edges); 1,000 faces each, sharing their circles.
//
// Beside them, the least any builder must spend: sampling every coedge of
// the same B-rep once through its trim loop sources.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "uv_meshing/period/face_boundary_builder.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "support/closed_face_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;

constexpr double kChordTolerance = 4e-3;

void build_all(benchmark::State& state, const TrimmedBrep& brep)
{
    std::size_t points = 0;
    for (auto _ : state) {
        const FacePreparation prep(brep);
        EdgePolylineMap edges;
        SegmentSet segments;
        points = 0;
        for (const PreparedFace& face : prep.faces()) {
            const std::optional<FaceBoundary> b = build_face_boundary(face, *face.surface, edges, segments, kChordTolerance);
            if (b) points += b->outer_uv.size();
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["faces"] = static_cast<double>(brep.faces.size());
    state.counters["boundary_points"] = static_cast<double>(points);
    state.counters["faces_per_s"] =
        benchmark::Counter(static_cast<double>(brep.faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void sample_only(benchmark::State& state, const TrimmedBrep& brep)
{
    for (auto _ : state) {
        const FacePreparation prep(brep);
        std::size_t samples = 0;
        for (const PreparedFace& face : prep.faces()) {
            for (const PreparedLoop& loop : face.loops) {
                std::optional<Vec2> previous;
                for (const TrimLoopSource* s : loop.sources) samples += s->sample_trim(previous, kChordTolerance / 4).size();
            }
        }
        benchmark::DoNotOptimize(samples);
    }
    state.counters["faces_per_s"] =
        benchmark::Counter(static_cast<double>(brep.faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SeamedCylinders(benchmark::State& state, TrimKind kind)
{
    build_all(state, test::stacked_cylinders_trim_brep(kind, 1000));
}
void BM_Bands(benchmark::State& state, TrimKind kind) { build_all(state, test::stacked_bands_brep(kind, 1000)); }
void BM_BandsSamplingOnly(benchmark::State& state, TrimKind kind)
{
    sample_only(state, test::stacked_bands_brep(kind, 1000));
}

BENCHMARK_CAPTURE(BM_SeamedCylinders, polylines, TrimKind::polylines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeamedCylinders, pcurves, TrimKind::pcurves)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bands, polylines, TrimKind::polylines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bands, pcurves, TrimKind::pcurves)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BandsSamplingOnly, polylines, TrimKind::polylines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BandsSamplingOnly, pcurves, TrimKind::pcurves)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
