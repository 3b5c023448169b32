// Sampling every coedge of a B-rep of stacked cylinder bands (1,000 cylinder
// faces, each sharing its circle edges with its neighbours, each cut open by a
// seam), as the face mesher does: sources built once, loops sampled in face
// order with one cache for the run. Traced from edge polylines and curves, and
// from pcurves. The counters report the samples made and the cache's work.
//
// Beside it, the plain loop: evaluating the cylinder as many times as there are
// samples, the least any tracer must spend.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;

constexpr double kTolerance = 1e-3;

std::size_t sample_all(const BrepTrimLoops& loops)
{
    std::size_t samples = 0;
    for (const FaceTrimLoops& face : loops.faces) {
        for (const TrimLoop& loop : face.loops) {
            std::optional<Vec2> previous;
            for (const std::size_t i : loop.sources) samples += loops.source(i).sample_trim(previous, kTolerance).size();
        }
    }
    return samples;
}

void sample_brep(benchmark::State& state, TrimKind kind)
{
    const TrimmedBrep brep = test::stacked_cylinders_trim_brep(kind, static_cast<std::size_t>(state.range(0)));
    std::size_t samples = 0;
    TrimSampleCacheStats stats;
    for (auto _ : state) {
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        samples = sample_all(loops);
        stats = cache.stats();
        benchmark::DoNotOptimize(samples);
    }
    state.counters["coedges"] = static_cast<double>(brep.coedges.size());
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["projection_hits"] = static_cast<double>(stats.projection_hits);
    state.counters["projection_stores"] = static_cast<double>(stats.projection_stores);
    state.counters["partner_hits"] = static_cast<double>(stats.partner_hits);
    state.counters["partner_stores"] = static_cast<double>(stats.partner_stores);
    state.counters["vertex_hits"] = static_cast<double>(stats.vertex_hits);
    state.counters["vertex_fallbacks"] = static_cast<double>(stats.vertex_fallbacks);
    state.counters["vertex_misses"] = static_cast<double>(stats.vertex_misses);
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SampleCoedgesFromPolylines(benchmark::State& state) { sample_brep(state, TrimKind::polylines); }
void BM_SampleCoedgesFromPcurves(benchmark::State& state) { sample_brep(state, TrimKind::pcurves); }

// As many cylinder evaluations as the polyline tracer makes samples.
void BM_PlainCylinderEvaluation(benchmark::State& state)
{
    const TrimmedBrep brep = test::stacked_cylinders_trim_brep(TrimKind::polylines, static_cast<std::size_t>(state.range(0)));
    TrimSampleCache cache;
    const std::size_t samples = sample_all(build_brep_trim_loops(brep, cache));
    const Surface cylinder = test::standard_cylinder(1.0);
    for (auto _ : state) {
        Vec3 sum;
        for (std::size_t i = 0; i < samples; ++i) {
            sum += evaluate_surface_point(cylinder, static_cast<double>(i) * 1e-3, 0.5);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SampleCoedgesFromPolylines)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleCoedgesFromPcurves)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCylinderEvaluation)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
