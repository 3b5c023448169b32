// Surface inversion on smooth bicubic NURBS patches with 10, 100 and 1000
// distinct interior knots per direction: without a hint the sampled grid grows
// with the knots; with a hint near the answer the refinement alone suffices.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/nurbs/surface_inversion.h"

namespace morvalden {
namespace {

// Measures how fast surface_parameters_of_point recovers the parameters of points known to lie on
// a wavy patch. The patch is built at a size set by the benchmark's argument, evaluated at eight
// fixed parameter pairs, and the resulting points are inverted in turn in the timed loop. Both
// benchmarks share this path and differ only in whether the slightly shifted true pair goes along
// as a hint.
Surface wavy_patch(std::int64_t interior_knots)
{
    // A cubic needs interior knots + 4 control points per direction: 10 interior knots give 14, so
    // 196 points, and the knot vector below gets 4 + 10 + 4 = 18 entries, which is 14 + 3 + 1.
    const std::int64_t count = interior_knots + 4;
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(count * count));
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::int64_t j = 0; j < count; ++j) {
            const double x = double(i) / double(count - 1), y = double(j) / double(count - 1);
            points.push_back({x, y, 0.15 * std::sin(6.0 * x) * std::cos(5.0 * y)});
        }
    }
    std::vector<double> knots(4, 0.0);
    for (std::int64_t k = 1; k <= interior_knots; ++k) knots.push_back(double(k) / double(interior_knots + 1));
    knots.insert(knots.end(), 4, 1.0);
    const auto n = static_cast<std::uint64_t>(count);
    return Surface{nurbs_surface_new(3, 3, n, n, points, std::nullopt, knots, knots)};
}

constexpr std::array<Vec2, 8> kTrueParameters{
    Vec2{0.13, 0.71}, Vec2{0.52, 0.48}, Vec2{0.87, 0.22}, Vec2{0.31, 0.09},
    Vec2{0.66, 0.93}, Vec2{0.04, 0.37}, Vec2{0.95, 0.58}, Vec2{0.44, 0.81},
};
// Moves the hint off the answer yet keeps it inside the unit square for all eight pairs: {0.13,
// 0.71} becomes {0.133, 0.708}.
constexpr Vec2 kHintOffset{0.003, -0.002};

void invert(benchmark::State& state, bool hinted)
{
    const Surface s = wavy_patch(state.range(0));
    std::array<Vec3, kTrueParameters.size()> targets;
    // The targets are evaluated before the timed loop, so their cost stays out of the result.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        targets[i] = evaluate_surface_point(s, kTrueParameters[i].x, kTrueParameters[i].y);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t i = next++ % targets.size();
        const std::optional<Vec2> hint = hinted ? std::optional(kTrueParameters[i] + kHintOffset) : std::nullopt;
        benchmark::DoNotOptimize(surface_parameters_of_point(s, targets[i], hint));
    }
}

void BM_InvertNurbsHinted(benchmark::State& state) { invert(state, true); }
void BM_InvertNurbsUnhinted(benchmark::State& state) { invert(state, false); }

BENCHMARK(BM_InvertNurbsHinted)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvertNurbsUnhinted)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvalden
