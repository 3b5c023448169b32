// The inside test of the face fill's geometric classification: point_in_face,
// a pass over every loop edge per point (the bound a plain loop gives), next
// to the slab index over the same loops and points, its building included.
// The loops are a wavy outer boundary of n points and a hole of n / 4.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "uv_meshing/delaunay/face_crossing_index.h"
#include "uv_meshing/delaunay/region_triangulation.h"

namespace morvalden {
namespace {

struct Loops {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;
    std::vector<Vec2> queries;
};

std::vector<Vec2> wavy_ring(int n, double radius, double wave)
{
    std::vector<Vec2> out;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        const double r = radius * (1.0 + wave * std::sin(40.0 * a));
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

Loops loops(int n)
{
    Loops l{wavy_ring(n, 1.0, 0.05), {wavy_ring(n / 4 + 3, 0.3, 0.1)}, {}};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> c(-1.1, 1.1);
    for (int i = 0; i < 4 * n; ++i) l.queries.push_back({c(rng), c(rng)});
    return l;
}

void BM_PointInFaceScan(benchmark::State& state)
{
    const Loops l = loops(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::uint64_t inside = 0;
        for (const Vec2 q : l.queries) inside += point_in_face(l.outer, l.holes, q.x, q.y) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(l.queries.size()));
}
BENCHMARK(BM_PointInFaceScan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FaceCrossingIndex(benchmark::State& state)
{
    const Loops l = loops(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const FaceCrossingIndex index(l.outer, l.holes);
        std::uint64_t inside = 0;
        for (const Vec2 q : l.queries) inside += index.contains(q.x, q.y) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(l.queries.size()));
}
BENCHMARK(BM_FaceCrossingIndex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
