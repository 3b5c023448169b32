// Closed-manifold check on closed triangulated spheres turned into B-reps the
// way the kernel builds them: one planar face per triangle, three coedges with
// two-point polylines each, edge ids shared by the two uses of an edge.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>

#include "support/brep_fixtures.h"
#include "brep_model/manifold/manifold_check.h"

namespace {

using namespace morvalden;

// Rings and segments for a sphere of about the given number of triangles
// (2 * segments * (rings - 1) triangles).
const TrimmedBrep& sphere_brep(std::int64_t triangles)
{
    static std::map<std::int64_t, TrimmedBrep> cache;
    auto it = cache.find(triangles);
    if (it != cache.end()) return it->second;
    const std::uint32_t segments = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(triangles)));
    const std::uint32_t rings = static_cast<std::uint32_t>(triangles / (2 * segments)) + 1;
    TrimmedBrep brep;
    test::append_polygon_faces(brep, test::sphere_triangles(rings, segments));
    return cache.emplace(triangles, std::move(brep)).first->second;
}

void BM_ManifoldReportSphere(benchmark::State& state)
{
    const TrimmedBrep& brep = sphere_brep(state.range(0));
    ManifoldReport report;
    for (auto _ : state) {
        report = manifold_report(brep);
        benchmark::DoNotOptimize(report);
    }
    if (report.boundary_edge_count != 0 || report.pinched_vertex_count != 0 || report.nonmanifold_edge_count != 0) {
        state.SkipWithError("sphere is not a closed manifold");
    }
    state.counters["faces"] = static_cast<double>(report.face_count);
    state.counters["coedges"] = static_cast<double>(brep.coedges.size());
    state.counters["time_per_coedge"] = benchmark::Counter(
        static_cast<double>(brep.coedges.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(brep.coedges.size()));
}

BENCHMARK(BM_ManifoldReportSphere)
    ->Arg(33'000)
    ->Arg(100'000)
    ->Arg(333'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
