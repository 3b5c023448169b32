// A face's sampled trimming loops come from files: whatever (u, v) points and
// edge runs they hold (NaN, huge values, loops running any way round a seam
// or through a pole), normalising them on a closed surface must give loops or
// none, never read out of bounds, hang or crash; kept edge runs must name a
// loop and fit its length; and the faces made of the result must pack, mesh
// and bound without trouble. The bytes left then make a one-face B-rep whose
// coedges carry pcurves (lines or polylines in (u, v), winding round the
// surface as often as they like) and edge polylines, whose loops are traced
// the same way, in bounded time and memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "brep_gpu/face_loops.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "brep_gpu/packed_surfaces.h"
#include "core/gpu_surface/face_bounds.h"
#include "core/gpu_surface/proxy_mesh.h"
#include "core/mesh/triangle_mesh.h"
#include "core/error.h"
#include "fuzz_input.h"
#include "support/surface_fixtures.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

Surface pick_surface(FuzzInput& in)
{
    switch (in.below(6)) {
    case 0: return test::standard_cylinder(1.0);
    case 1: return test::standard_sphere(1.0);
    case 2: return Surface{Surface::Torus{Frame{}, 3.0, 1.0}};
    case 3: return test::nurbs_tube(1.0, 1.0);
    case 4: return test::standard_cone(1.0, 0.5);
    default: return test::standard_plane();
    }
}

// Kept edge runs name a loop and fit its length; the face made of the loops
// packs, meshes and bounds.
void check_and_pack(FaceLoops loops, const Surface& surface)
{
    for (const EdgeRun& r : loops.edge_runs) {
        require(r.loop_index <= loops.inner_loops.size());
        const std::size_t length =
            r.loop_index == 0 ? loops.outer_loop.size() : loops.inner_loops[r.loop_index - 1].size();
        require(r.start < length + 1 && r.count <= length + 1);
    }
    GpuFace face;
    face.surface = surface;
    const auto [lo, hi] = bounds_2d_of_point_lists(loops.outer_loop, loops.inner_loops);
    if (!(lo.x < hi.x) || !(lo.y < hi.y)) return;
    face.uv_bounds = {lo.x, lo.y, hi.x, hi.y};
    face.outer_loop = std::move(loops.outer_loop);
    face.inner_loops = std::move(loops.inner_loops);
    face.edge_runs = std::move(loops.edge_runs);
    face.tolerance = 0.01;
    const std::vector<GpuFace> faces{face};
    const PackedSurfaces packed = pack_gpu_surfaces(faces);
    require(packed.faces.size() == 1);
    const TriangleMesh mesh = build_surface_proxy_mesh(faces, 3);
    for (const std::uint32_t i : mesh.indices) require(i < mesh.positions.size());
    (void)gpu_faces_bounds(faces, Transform{});
}

Curve read_pcurve(FuzzInput& in)
{
    if (in.byte() & 1) return Curve{Curve::Line{in.point(), in.point()}};
    Curve::Sampled s;
    s.points = in.points(12);
    for (std::size_t i = 0; i < s.points.size(); ++i) s.parameters.push_back(in.byte() & 1 ? in.number() : static_cast<double>(i));
    return Curve{s};
}

void trace_face(FuzzInput& in, const Surface& surface)
{
    TrimmedBrep b;
    b.surfaces = {surface};
    b.faces = {{0, {}, (in.byte() & 1) != 0}};
    const std::uint32_t loop_count = 1 + in.below(2);
    for (std::uint32_t l = 0; l < loop_count; ++l) {
        b.faces[0].loops.push_back(b.loops.size());
        b.loops.push_back({{}, l > 0});
        const std::uint32_t coedges = 1 + in.below(4);
        for (std::uint32_t k = 0; k < coedges; ++k) {
            BrepCoedge c;
            const std::uint8_t has = in.byte();
            if (has & 1) {
                c.pcurve = b.pcurves.size();
                b.pcurves.push_back(read_pcurve(in));
                const bool whole = (has & 2) != 0;
                c.pcurve_t0 = whole ? 0.0 : in.number();
                c.pcurve_t1 = whole ? 1.0 : in.number();
            }
            if (has & 4) {
                c.polyline = b.polylines.size();
                b.polylines.push_back(in.points(8));
            }
            if (has & 8) {
                c.curve = b.curves.size();
                b.curves.push_back(Curve{Curve::Line{in.point(), in.point()}});
            }
            if (has & 16) c.edge = k;
            c.reversed = (has & 32) != 0;
            b.loops.back().coedges.push_back(b.coedges.size());
            b.coedges.push_back(c);
        }
    }
    constexpr double kTolerances[] = {0.0, 1e-3, 0.05};
    std::optional<FaceLoops> loops;
    try {
        loops = build_loops(b, b.faces[0], surface, kTolerances[in.below(3)]);
    } catch (const InternalError&) {
        return;
    }
    if (loops) check_and_pack(std::move(*loops), surface);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const Surface surface = pick_surface(in);
    std::vector<RawLoop> raw(in.below(4));
    for (RawLoop& loop : raw) {
        loop.points.resize(3 + in.below(24));
        for (Vec2& p : loop.points) p = {in.number(), in.number()};
        const std::uint32_t runs = in.below(4);
        for (std::uint32_t r = 0; r < runs; ++r) {
            const std::uint32_t n = static_cast<std::uint32_t>(loop.points.size());
            loop.runs.push_back({in.below(n), 1 + in.below(n), in.byte() & 1 ? std::optional<std::uint64_t>(r) : std::nullopt});
        }
    }
    LoopSetFacts facts;
    facts.reversed = in.byte() & 1;
    facts.any_loop_had_points = !raw.empty() || (in.byte() & 1);
    facts.dropped_loop_had_points = in.byte() & 1;

    std::optional<FaceLoops> loops;
    try {
        loops = normalise_face_loops(raw, surface, facts);
    } catch (const InternalError&) {
        return 0;  // a surface record the fixtures never make
    }
    if (loops) check_and_pack(std::move(*loops), surface);
    trace_face(in, surface);
    return 0;
}
