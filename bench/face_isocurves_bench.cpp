// Display isocurves of a 10,000-face B-rep: stacked cylinder sides cut open by
// a seam edge, one interior line per direction. With pcurves every line is cut
// against the pcurve loops and converted exactly; traced by polylines alone,
// every face first gets its loops from the face boundary builder.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "brep_tessellation/isocurve/face_isocurves.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;

constexpr std::size_t kFaces = 10000;

void BM_FaceIsocurves(benchmark::State& state, TrimKind kind)
{
    const TrimmedBrep brep = test::stacked_cylinders_trim_brep(kind, kFaces);
    std::size_t segments = 0;
    for (auto _ : state) {
        segments = build_face_isocurves(brep, 1, 1e-3).size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["faces"] = static_cast<double>(brep.faces.size());
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["faces_per_s"] =
        benchmark::Counter(static_cast<double>(brep.faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_FaceIsocurves, pcurves, TrimKind::pcurves)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceIsocurves, polylines, TrimKind::polylines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
