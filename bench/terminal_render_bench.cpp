// Frames of a one-million-triangle mesh at 1400 x 800, the interactive view's
// largest picture: the full frame, and the draft frame drawn while the user
// drags (pixel scale 2, decimated proxy), on 1, 2 and all cores. Beside them
// runs the floor no rasteriser can beat: one pass that reads every vertex and
// writes every frame buffer once.

#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>
#include <vector>

#include "terminal/raster/render_scene.h"
#include "terminal/raster/scoped_workers.h"
#include "terminal/scene/draft_mesh.h"
#include "terminal/scene_fixtures.h"

namespace {

using namespace morvalden::terminal;

constexpr std::uint32_t kWidth = 1400;
constexpr std::uint32_t kHeight = 800;

// 1000 x 500 quads: 1,000,000 triangles on 500,000 shared vertices.
const ViewerScene& million_triangles()
{
    static const std::unique_ptr<ViewerScene> scene = [] {
        auto s = std::make_unique<ViewerScene>();
        const float colour[] = {0.8f, 0.55f, 0.3f};
        add_mesh(*s, testing::torus(1000, 500, 1.0f, 0.35f).input(colour));
        return s;
    }();
    return *scene;
}

unsigned workers_of(const benchmark::State& state)
{
    return state.range(0) == 0 ? available_workers() : static_cast<unsigned>(state.range(0));
}

void render(benchmark::State& state, RenderView view)
{
    const ViewerScene& scene = million_triangles();
    const unsigned workers = workers_of(state);
    (void)scene_for_view(scene, view, kWidth / 2, kHeight / 2);  // build the draft outside the timing
    for (auto _ : state) {
        IndexedFrame frame = render_scene(scene, view, kWidth, kHeight, workers);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["workers"] = workers;
    state.counters["triangles"] = static_cast<double>(scene.triangles.size());
}

void FullFrame(benchmark::State& state)
{
    RenderView view;  // three-quarter view, outlines on
    render(state, view);
}

void DraftFrame(benchmark::State& state)
{
    RenderView view;
    view.pixel_scale = 2;
    view.draft = 1;
    render(state, view);
    const ViewerScene* proxy = scene_draft(million_triangles(), 0.0f);
    state.counters["proxy_triangles"] = proxy != nullptr ? static_cast<double>(proxy->triangles.size()) : 0.0;
}

// The bandwidth floor: one read of every vertex and triangle, one write of the
// four frame buffers, on one core.
void TouchOnce(benchmark::State& state)
{
    const ViewerScene& scene = million_triangles();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Vec3f& p : scene.positions) sum += p[0] + p[1] + p[2];
        std::uint64_t corners = 0;
        for (const Triangle& t : scene.triangles) corners += t[0] ^ t[1] ^ t[2];
        std::vector<float> depth(std::size_t{kWidth} * kHeight, std::numeric_limits<float>::infinity());
        std::vector<std::uint8_t> index(std::size_t{kWidth} * kHeight, 0);
        std::vector<std::uint32_t> object(std::size_t{kWidth} * kHeight, 0xFFFFFFFFu);
        std::vector<Vec3f> normal(std::size_t{kWidth} * kHeight, Vec3f{0, 0, 0});
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(corners);
        benchmark::DoNotOptimize(depth.data());
        benchmark::DoNotOptimize(index.data());
        benchmark::DoNotOptimize(object.data());
        benchmark::DoNotOptimize(normal.data());
    }
}

}  // namespace

// Argument: worker count, 0 for all the cores this process may use.
BENCHMARK(FullFrame)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DraftFrame)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TouchOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
