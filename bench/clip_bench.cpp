// Plane clipping of a finely tessellated sphere (about a million triangles), with
// and without caps, and ear clipping of polygons of a few hundred points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "brep_model/clip/plane_clip.h"
#include "triangulation/polygon/polygon_triangulation.h"

namespace morvalden {
namespace {

// A UV sphere of 2 * stacks * slices triangles (those at the poles degenerate),
// vertices shared, outward normals.
TriangleMesh uv_sphere(std::uint32_t stacks, std::uint32_t slices)
{
    TriangleMesh m;
    // The loop includes i == stacks, which makes stacks + 1 rings of slices vertices, ring i
    // starting at index i * slices. At each pole the whole ring falls on one point, within
    // rounding.
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        const double phi = std::numbers::pi * i / stacks;
        for (std::uint32_t j = 0; j < slices; ++j) {
            const double theta = 2.0 * std::numbers::pi * j / slices;
            const Vec3 p{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
            // On a unit sphere about the origin the position is also the unit normal, so p serves
            // as both.
            push_vertex(m, p, p, {static_cast<double>(j) / slices, static_cast<double>(i) / stacks});
        }
    }
    for (std::uint32_t i = 0; i < stacks; ++i)
        for (std::uint32_t j = 0; j < slices; ++j) {
            const std::uint32_t a = i * slices + j;
            // The modulo closes the seam without a second column of vertices: with 1000 slices, j
            // = 999 takes b from column 0 of the same ring.
            const std::uint32_t b = i * slices + (j + 1) % slices;
            const std::uint32_t c = a + slices;
            const std::uint32_t d = b + slices;
            // Ring i + 1 lies towards -z, so both triangles run counter-clockwise seen from
            // outside, in agreement with the normals.
            push_triangle_indices(m, a, c, d);
            push_triangle_indices(m, a, d, b);
        }
    return m;
}

const TriangleMesh& sphere()
{
    // Built on the first call and shared by the runs with and without caps, which fetch it before
    // their timed loop.
    static const TriangleMesh mesh = uv_sphere(500, 1000);
    return mesh;
}

void BM_ClipSphere(benchmark::State& state)
{
    const TriangleMesh& mesh = sphere();
    const bool caps = state.range(0) != 0;
    std::size_t out = 0;
    for (auto _ : state) {
        const TriangleMesh r = clip_mesh_by_plane(mesh, {0.01, 0.02, 0.03}, {0.3, 0.5, 1.0}, caps);
        out = r.triangle_count();
        benchmark::DoNotOptimize(r.positions.data());
    }
    state.counters["in_triangles"] = static_cast<double>(mesh.triangle_count());
    state.counters["out_triangles"] = static_cast<double>(out);
    // Items are input triangles, so the rates with and without caps have the same base.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mesh.triangle_count()));
}
BENCHMARK(BM_ClipSphere)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A star with `points` corners (every other one reflex) around a square hole.
void BM_TriangulatePolygon(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Vec2> outer;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        // Radii alternate by parity, so n has to be even: with an odd n the last and first corners
        // would both lie at radius 10.
        const double r = i % 2 == 0 ? 10.0 : 8.0;
        outer.push_back({r * std::cos(a), r * std::sin(a)});
    }
    // The hole's corners reach 2.83 from the centre, well inside the inner radius of 8. It is
    // listed counter-clockwise, like the outer ring.
    const std::vector<std::vector<Vec2>> holes{{{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}};
    std::size_t count = 0;
    for (auto _ : state) {
        const auto tris = triangulate_polygon_with_holes(outer, holes);
        count = tris.size();
        benchmark::DoNotOptimize(tris.data());
    }
    state.counters["triangles"] = static_cast<double>(count);
}
BENCHMARK(BM_TriangulatePolygon)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvalden
