// The face fill over a grid of samples (what the interior sampler hands it),
// next to the bare constrained triangulation of the same points: the gap is
// the cost of normalising, merging, the sliver passes and the seam filter.
// Also the interior sampler on a curved patch at falling tolerances, and the
// adaptive parameter sampling alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "uv_meshing/delaunay/face_fill.h"
#include "uv_meshing/delaunay/region_triangulation.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "brep_tessellation/face/interior_sampling.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

struct GridRegion {
    std::vector<Vec2> uv;
    std::vector<Vec3> xyz;
    std::vector<IndexLoop> loops;
    std::vector<double> params;
};

// An n x n grid of [0, 1]^2 on a gently curved patch: the outer ring as the
// loop, then the inner points.
GridRegion grid_region(const UvSurface& s, int n)
{
    GridRegion r;
    const auto at = [n](int i, int j) { return Vec2{double(i) / (n - 1), double(j) / (n - 1)}; };
    for (int i = 0; i < n - 1; ++i) r.uv.push_back(at(i, 0));
    for (int j = 0; j < n - 1; ++j) r.uv.push_back(at(n - 1, j));
    for (int i = n - 1; i > 0; --i) r.uv.push_back(at(i, n - 1));
    for (int j = n - 1; j > 0; --j) r.uv.push_back(at(0, j));
    IndexLoop loop;
    for (std::uint64_t k = 0; k < r.uv.size(); ++k) loop.push_back(k);
    r.loops.push_back(loop);
    for (int i = 1; i < n - 1; ++i) {
        for (int j = 1; j < n - 1; ++j) r.uv.push_back(at(i, j));
    }
    for (const Vec2& p : r.uv) r.xyz.push_back(s.point(p.x, p.y));
    for (int i = 0; i < n; ++i) r.params.push_back(double(i) / (n - 1));
    return r;
}

test::FakeUvSurface patch()
{
    return test::FakeUvSurface([](double u, double v) { return Vec3{u, v, 0.2 * std::sin(3 * u) * std::cos(2 * v)}; });
}

void BM_FaceFill(benchmark::State& state)
{
    const test::FakeUvSurface s = patch();
    const GridRegion r = grid_region(s, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fill_face_by_constrained_delaunay(s, r.uv, r.xyz, {0, 0, 1, 1}, r.loops, r.params, r.params));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.uv.size()));
}
BENCHMARK(BM_FaceFill)->Arg(10)->Arg(32)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RegionTriangulationAlone(benchmark::State& state)
{
    const test::FakeUvSurface s = patch();
    const GridRegion r = grid_region(s, static_cast<int>(state.range(0)));
    // The fill's jitter, so both see the same kind of points.
    std::vector<Vec2> points = r.uv;
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = points[i] + fill_jitter(i);
    for (auto _ : state) benchmark::DoNotOptimize(triangulate_region_constrained(points, r.loops));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_RegionTriangulationAlone)->Arg(10)->Arg(32)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_InteriorSampling(benchmark::State& state)
{
    const test::FakeUvSurface s = patch();
    const double tolerance = std::ldexp(1.0, -static_cast<int>(state.range(0)));
    FaceBoundary piece;
    for (int k = 0; k < 64; ++k) {
        const double a = 2 * 3.141592653589793 * k / 64;
        const Vec2 p{0.5 + 0.45 * std::cos(a), 0.5 + 0.45 * std::sin(a)};
        piece.outer_uv.push_back(p);
        piece.outer_points.push_back(s.point(p.x, p.y));
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        const TriangleMesh m = mesh_face_with_interior_grid(s, piece, tolerance, false, 0);
        vertices = m.positions.size();
        benchmark::DoNotOptimize(m.indices.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_InteriorSampling)->DenseRange(6, 14, 4)->Unit(benchmark::kMillisecond);

void BM_GridParameters(benchmark::State& state)
{
    const test::FakeUvSurface s = patch();
    const double tolerance = std::ldexp(1.0, -static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(grid_parameters_for_surface(s, 0, 0, 1, 1, tolerance));
}
BENCHMARK(BM_GridParameters)->DenseRange(6, 14, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvalden
