// Bulk meshing of a document's nodes on 1, 2, 4 and 8 worker threads, against a
// plain loop that calls the same node builders one after the other without the
// document (the work itself, with no cells, conversion or threads).
//
// Every node's builder makes a welded latitude-longitude sphere of about 800
// triangles with normals, standing in for the tessellation of a small part.
// The document is opened in a converting convention, so each node's mesh is
// also converted once, as it is for a host that asked for metres and Y up.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "capi/document/realize.h"
#include "document/converted/converted_scene.h"
#include "support/fake_model.h"

namespace morvalden {
namespace {

constexpr std::size_t kNodes = 10000;

TriangleMesh sphere(Vec3 centre, int longitudes)
{
    const int latitudes = longitudes / 2;
    const double pi = std::numbers::pi;
    TriangleMesh m;
    for (int i = 0; i <= latitudes; ++i) {
        const double lat = -pi / 2 + i * pi / latitudes;
        for (int j = 0; j < longitudes; ++j) {
            const double lon = j * 2 * pi / longitudes;
            const Vec3 n{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
            push_vertex(m, centre + n, n, {double(j) / longitudes, double(i) / latitudes});
        }
    }
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i * longitudes + j % longitudes); };
    for (int i = 0; i < latitudes; ++i)
        for (int j = 0; j < longitudes; ++j) {
            push_triangle_indices(m, at(i, j), at(i, j + 1), at(i + 1, j + 1));
            push_triangle_indices(m, at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    return m;
}

std::vector<NodeBuilder> sphere_builders()
{
    std::vector<NodeBuilder> builders;
    builders.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i)
        builders.push_back([i] {
            NodeBuild built;
            built.mesh = sphere({static_cast<double>(i % 100) * 3, static_cast<double>(i / 100) * 3, 0}, 28);
            built.edge_polylines = {{built.mesh.positions.front(), built.mesh.positions.back()}};
            return built;
        });
    return builders;
}

std::unique_ptr<Document> fresh_document()
{
    auto converted = apply_convention(test::flat_scene(sphere_builders()), *preset_convention(3, false));
    return build_document(std::move(std::get<LoadedScene>(converted)), *preset_convention(3, false), std::nullopt);
}

// The meshes are kept, as the document keeps them: most of the cost of 10,000
// fresh meshes is touching new memory, which a loop that frees each mesh before
// building the next would hide.
void BM_PlainLoop(benchmark::State& state)
{
    const std::vector<NodeBuilder> builders = sphere_builders();
    std::vector<NodeBuild> kept;
    std::size_t triangles = 0;
    for (auto _ : state) {
        kept.reserve(kNodes);
        for (const NodeBuilder& b : builders) triangles += kept.emplace_back(b()).mesh.triangle_count();
        state.PauseTiming();
        kept = {};
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(triangles);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
}

void BM_RealizeMeshes(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Document> doc = fresh_document();
        state.ResumeTiming();
        const RealizeResult result = realize_meshes(*doc, nullptr, false, threads);
        benchmark::DoNotOptimize(result.meshed);
        state.PauseTiming();
        doc.reset();  // freeing 10,000 meshes is not part of meshing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
    state.counters["threads"] = threads;
}

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealizeMeshes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvalden
