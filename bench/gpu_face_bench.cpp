// Packing B-reps of 10,000 faces for the GPU (trimming loops on closed
// surfaces, then the flat arrays a host uploads), and picking faces of such a
// B-rep by rays, with the face boxes built once as a caller that picks
// repeatedly would keep them.
//
// Two B-reps: 10,000 cylinder bands stacked along z, each bounded by two
// circles (every face goes through the band search), and 10,000 bands cut
// open by a seam edge, traced by edge polylines (inverted onto the surface
// and refined against the circles).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "brep_gpu/face_pick.h"
#include "brep_gpu/gpu_face_packer.h"
#include "brep_gpu/packed_surfaces.h"
#include "support/closed_face_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;

constexpr double kTolerance = 0.01;

const TrimmedBrep& bands()
{
    static const TrimmedBrep brep = test::stacked_bands_brep(TrimKind::pcurves, 10000);
    return brep;
}

const TrimmedBrep& seamed_cylinders()
{
    static const TrimmedBrep brep = test::stacked_cylinders_trim_brep(TrimKind::polylines, 10000);
    return brep;
}

void pack(benchmark::State& state, const TrimmedBrep& brep)
{
    std::size_t faces = 0, words = 0;
    for (auto _ : state) {
        const std::optional<std::vector<GpuFace>> packed = pack_brep_surfaces(brep, kTolerance);
        const PackedSurfaces arrays = pack_gpu_surfaces(*packed);
        faces = packed->size();
        words = arrays.faces.size() * 36 + arrays.loops.size() + arrays.uvs.size() + arrays.curves.size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["words"] = static_cast<double>(words);
    state.counters["faces_per_s"] =
        benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PackBands(benchmark::State& state) { pack(state, bands()); }
void BM_PackSeamedCylinders(benchmark::State& state) { pack(state, seamed_cylinders()); }
BENCHMARK(BM_PackBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackSeamedCylinders)->Unit(benchmark::kMillisecond);

struct PickScene {
    std::vector<GpuFace> faces;
    std::vector<Box3> boxes;
};

const PickScene& pick_scene()
{
    static const PickScene scene = [] {
        PickScene s;
        s.faces = *pack_brep_surfaces(bands(), kTolerance);
        s.boxes = gpu_face_pick_boxes(s.faces);
        return s;
    }();
    return scene;
}

void BM_PickBoxes(benchmark::State& state)
{
    const std::vector<GpuFace>& faces = pick_scene().faces;
    for (auto _ : state) benchmark::DoNotOptimize(gpu_face_pick_boxes(faces));
    state.counters["faces_per_s"] =
        benchmark::Counter(static_cast<double>(faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PickBoxes)->Unit(benchmark::kMillisecond);

// Rays from outside the stack through its axis at spread heights and angles:
// each crosses the boxes of one or two bands, so the cost is the box clipping
// of all 10,000 faces plus the walk on the few that are hit.
void BM_PickRays(benchmark::State& state)
{
    const PickScene& scene = pick_scene();
    std::size_t hits = 0, rays = 0;
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k) {
            const double z = 0.5 + 99.0 * k + 0.123;
            const double a = 0.7 * k;
            const Vec3 from{5 * std::cos(a), 5 * std::sin(a), z};
            const Vec3 to{-5 * std::cos(a), -5 * std::sin(a), z + 0.01};
            hits += pick_gpu_faces(scene.faces, scene.boxes, from, to).has_value() ? 1 : 0;
            ++rays;
        }
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(rays);
    state.counters["rays_per_s"] = benchmark::Counter(100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PickRays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
