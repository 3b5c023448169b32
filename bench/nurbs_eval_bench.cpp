// Point evaluation of NURBS curves and surfaces, and surface normals, by degree.
// Each iteration is one evaluation; parameters cycle through 256 values.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface_derivatives.h"

namespace morvalden {
namespace {

// Clamped uniform knots on [0, 1] for `count` control points.
std::vector<double> clamped_uniform_knots(std::uint64_t degree, std::uint64_t count)
{
    std::vector<double> knots(degree + 1, 0.0);
    const std::uint64_t spans = count - degree;
    for (std::uint64_t i = 1; i < spans; ++i) knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    knots.insert(knots.end(), degree + 1, 1.0);
    return knots;
}

std::vector<double> parameters()
{
    std::vector<double> t(256);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::fmod(static_cast<double>(i) * 0.618033988749895, 1.0);
    return t;
}

NurbsCurve bench_curve(std::uint64_t degree)
{
    std::vector<Vec3> pts;
    std::vector<double> weights;
    for (int i = 0; i < 20; ++i) {
        pts.push_back({double(i), std::sin(i * 0.7), std::cos(i * 0.3)});
        weights.push_back(1.0 + 0.1 * (i % 3));
    }
    return nurbs_curve_new(degree, pts, weights, clamped_uniform_knots(degree, 20));
}

NurbsSurface bench_surface(std::uint64_t degree)
{
    std::vector<Vec3> pts;
    std::vector<double> weights;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            pts.push_back({double(i), double(j), std::sin(i * 0.5) * std::cos(j * 0.4)});
            weights.push_back(1.0 + 0.1 * ((i + j) % 3));
        }
    }
    const std::vector<double> knots = clamped_uniform_knots(degree, 12);
    return nurbs_surface_new(degree, degree, 12, 12, pts, weights, knots, knots);
}

void BM_NurbsCurvePoint(benchmark::State& state)
{
    const NurbsCurve c = bench_curve(static_cast<std::uint64_t>(state.range(0)));
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_nurbs_curve(c, t[i++ & 255]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NurbsCurvePoint)->DenseRange(1, 9);

void BM_NurbsSurfacePoint(benchmark::State& state)
{
    const NurbsSurface s = bench_surface(static_cast<std::uint64_t>(state.range(0)));
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_nurbs_surface(s, t[i & 255], t[(i * 7 + 3) & 255]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NurbsSurfacePoint)->DenseRange(1, 9);

void BM_NurbsSurfaceNormal(benchmark::State& state)
{
    const NurbsSurface s = bench_surface(static_cast<std::uint64_t>(state.range(0)));
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nurbs_surface_normal(s, t[i & 255], t[(i * 7 + 3) & 255]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NurbsSurfaceNormal)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(7)->Arg(9);

// Point and normal at every node of a 32 x 32 parameter grid, a column of
// fixed u at a time (the order of a structured face grid), through a row
// cache made afresh for each grid as a face's meshing makes one; one
// iteration is one grid, the items are its nodes.
void BM_NurbsRowCacheGrid(benchmark::State& state)
{
    const NurbsSurface s = bench_surface(static_cast<std::uint64_t>(state.range(0)));
    constexpr int kNodes = 32;
    std::int64_t nodes = 0;
    for (auto _ : state) {
        NurbsRowCache cache(s);
        for (int i = 0; i < kNodes; ++i) {
            for (int j = 0; j < kNodes; ++j) {
                benchmark::DoNotOptimize(cache.point_and_normal(i / (kNodes - 1.0), j / (kNodes - 1.0)));
            }
        }
        nodes += kNodes * kNodes;
    }
    state.SetItemsProcessed(nodes);
}
BENCHMARK(BM_NurbsRowCacheGrid)->Arg(1)->Arg(3)->Arg(5)->Arg(7);

}  // namespace
}  // namespace morvalden
