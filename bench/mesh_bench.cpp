// Welding and analysis of tessellated spheres given as triangle soups (three
// vertices of their own per triangle), the shape meshes have when they come from
// face-by-face tessellation.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>

#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"
#include "core/mesh/mesh_feature_edges.h"
#include "core/mesh/mesh_section_lines.h"

namespace morvalden {
namespace {

// About `triangles` triangles of a latitude-longitude sphere, each with its own
// vertices, outward normals and longitude-latitude texture coordinates.
TriangleMesh sphere_soup(std::int64_t triangles)
{
    // 2 L (N - 1) triangles with N = L / 2 + 1 latitude bands.
    const auto longitudes = static_cast<int>(std::sqrt(static_cast<double>(triangles)));
    // For 100,000 requested, the root truncates to 316 longitudes and this gives 159 bands, so 2 *
    // 316 * 158 = 99,856 triangles are built. Callers therefore report triangle_count() and not
    // the number they asked for.
    const int latitudes = longitudes / 2 + 1;
    const double pi = std::numbers::pi;
    const auto corner = [&](int i, int j) {
        const double lat = -pi / 2 + i * pi / latitudes;
        // The wrap makes column `longitudes` compute exactly the same position as column 0, so the
        // sphere closes without a rounding gap at the seam.
        const double lon = (j % longitudes) * 2 * pi / longitudes;
        return Vec3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    };
    TriangleMesh m;
    const auto add = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
        for (const auto& [i, j] : {std::pair{i0, j0}, std::pair{i1, j1}, std::pair{i2, j2}}) {
            const Vec3 p = corner(i, j);
            // The radius is 1 and the centre is the origin, so the position also serves as the
            // unit outward normal. The texture coordinate uses the unwrapped j: at the seam it is
            // 1 on one side and 0 on the other, although the positions coincide.
            push_vertex(m, p, p, {double(j) / longitudes, double(i) / latitudes});
        }
        // The loop above has just appended three vertices, so the first of them sits at size - 3.
        const auto k = static_cast<std::uint32_t>(m.positions.size() - 3);
        push_triangle_indices(m, k, k + 1, k + 2);
    };
    for (int j = 0; j < longitudes; ++j) {
        // Each longitude gets one triangle at either pole and two per band between them. Pole
        // corners pass column 0, so they all share one position.
        add(0, 0, 1, j + 1, 1, j);
        for (int i = 1; i + 1 < latitudes; ++i) {
            add(i, j, i, j + 1, i + 1, j + 1);
            add(i, j, i + 1, j + 1, i + 1, j);
        }
        add(latitudes - 1, j, latitudes - 1, j + 1, latitudes, 0);
    }
    return m;
}

const TriangleMesh& cached_sphere(std::int64_t triangles)
{
    static std::map<std::int64_t, TriangleMesh> cache;
    auto it = cache.find(triangles);
    // The soup is built once per size and shared by all the benchmarks here. Map nodes don't move
    // on insertion, so references handed out earlier stay valid.
    if (it == cache.end()) it = cache.emplace(triangles, sphere_soup(triangles)).first;
    return it->second;
}

void run_weld(benchmark::State& state, bool with_attributes)
{
    const TriangleMesh& source = cached_sphere(state.range(0));
    std::size_t vertices = 0;
    for (auto _ : state) {
        // Welding changes the mesh in place, so each iteration needs a fresh soup; the copy is
        // kept out of the measured time.
        state.PauseTiming();
        TriangleMesh m = source;
        state.ResumeTiming();
        weld_mesh(m, with_attributes, 1e-9);
        vertices = m.positions.size();
        benchmark::DoNotOptimize(m.indices.data());
    }
    state.counters["triangles"] = static_cast<double>(source.triangle_count());
    state.counters["welded_vertices"] = static_cast<double>(vertices);
    // The fit uses the real triangle count, 99,856 and not 100,000 for the small size.
    state.SetComplexityN(static_cast<std::int64_t>(source.triangle_count()));
}

void BM_WeldPositions(benchmark::State& state) { run_weld(state, false); }
void BM_WeldWithAttributes(benchmark::State& state) { run_weld(state, true); }

void BM_MeshVolume(benchmark::State& state)
{
    const TriangleMesh& m = cached_sphere(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(mesh_volume(m));
    state.SetComplexityN(static_cast<std::int64_t>(m.triangle_count()));
}

void BM_MeshFeatureEdges(benchmark::State& state)
{
    const TriangleMesh& m = cached_sphere(state.range(0));
    std::size_t edges = 0;
    for (auto _ : state) {
        const std::vector<Segment3> segments = mesh_feature_edges(m, 0.766);
        // The count is saved because the segments are gone when the iteration ends.
        edges = segments.size();
        benchmark::DoNotOptimize(segments.data());
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.SetComplexityN(static_cast<std::int64_t>(m.triangle_count()));
}

void BM_MeshSectionLines(benchmark::State& state)
{
    const TriangleMesh& m = cached_sphere(state.range(0));
    for (auto _ : state) {
        const std::vector<std::vector<Vec3>> lines = mesh_section_lines(m);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetComplexityN(static_cast<std::int64_t>(m.triangle_count()));
}

constexpr std::int64_t kSmall = 100'000;
constexpr std::int64_t kLarge = 1'000'000;

// The linear fit takes its N from the SetComplexityN call in each benchmark body.
BENCHMARK(BM_WeldPositions)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WeldWithAttributes)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MeshVolume)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MeshFeatureEdges)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MeshSectionLines)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
}  // namespace morvalden
