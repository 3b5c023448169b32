// Tessellation of whole B-reps as the readers run it (quality scaled by the
// model's size): every closed fixture of the tessellation probe at qualities
// 0.1, 0.5 and 1, and a synthetic B-rep of 10,000 cylinder bands. Reported per
// run: triangles, surface evaluations (points and normals through the face
// surfaces) and the peak of heap bytes live during one tessellation.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "brep_tessellation/face/face_mesher.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "brep_tessellation/mesh_settings.h"
#include "brep_tessellation/tessellation.h"
#include "core/mesh_quality.h"
#include "support/closed_face_fixtures.h"
#include "support/tessellation_fixtures.h"
#include "support/trim_fixtures.h"

namespace {

// Times tessellation of each fixture while replaced global new and delete keep a running total of
// heap bytes and its high-water mark. A static initialiser registers the benchmarks, and each one
// builds its B-rep, derives tolerances from its size and tessellates it in the timed loop. The
// evaluation count comes from a separate run after that loop, through surfaces wrapped in
// counters, so counting does not slow the timed work.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

// Adds the block's usable size, not the requested one, because delete can ask malloc for the same
// figure again and the two then cancel exactly. A failed exchange reloads peak, so the loop ends
// once this total is stored or another thread has stored one at least as high.
void note_allocation(void* p)
{
    if (p == nullptr) return;
    const std::int64_t now = live_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n)
{
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // request becomes one byte.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(p);
    return p;
}
void operator delete(void* p) noexcept
{
    if (p == nullptr) return;
    // The size has to be read before free, while the block is still valid.
    live_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace morvalden {
namespace {

using test::TrimKind;

// Forwards to a face's surface and counts what it is asked.
class CountingSurface final : public ForwardingUvSurface {
public:
    CountingSurface(const UvSurface& target, std::uint64_t& count) : ForwardingUvSurface(target), count_(&count) {}
    // The comma operator counts the call first and then returns the forwarded result.
    Vec3 point(double u, double v) const override { return ++*count_, ForwardingUvSurface::point(u, v); }
    Vec3 normal(double u, double v) const override { return ++*count_, ForwardingUvSurface::normal(u, v); }

private:
    // Points at the caller's counter, which all wrappers of one run share and which must outlive
    // them.
    std::uint64_t* count_;
};

// Evaluations of one meshing run, counted through wrapped surfaces (the
// boundary builder's own samples come from the trim sources, not counted).
std::uint64_t surface_evaluations(const TrimmedBrep& brep, double t, double l)
{
    const FacePreparation preparation(brep);
    std::uint64_t count = 0;
    std::vector<CountingSurface> counting;
    // The faces below keep pointers to elements of this vector, so it must not reallocate while it
    // grows.
    counting.reserve(preparation.faces().size());
    // Works on copies of the prepared faces, as their surface pointers are about to be redirected
    // to the wrappers.
    std::vector<PreparedFace> faces(preparation.faces().begin(), preparation.faces().end());
    for (PreparedFace& f : faces) {
        counting.emplace_back(*f.surface, count);
        f.surface = &counting.back();
    }
    benchmark::DoNotOptimize(mesh_trimmed_faces(faces, 0, 3, t, l));
    return count;
}

void tessellate(benchmark::State& state, const std::function<TrimmedBrep()>& make, float quality)
{
    const TrimmedBrep brep = make();
    const double size = brep_model_size(brep);
    const double t = chord_tolerance_from_quality(quality, size);
    const double l = max_edge_length_from_quality(quality, size);
    std::uint64_t triangles = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        // The peak restarts from the bytes already live, so the B-rep itself is left out: with 40
        // MB live before and a high of 55 MB, the iteration counts 15 MB. The largest iteration is
        // kept.
        const std::int64_t before = live_bytes.load();
        peak_bytes = before;
        const BrepTessellation result = tessellate_brep_with_edge_polylines(brep, 0, 3, t, l);
        triangles = result.mesh.indices.size() / 3;
        peak = std::max(peak, peak_bytes.load() - before);
        benchmark::DoNotOptimize(result.mesh.positions.data());
    }
    state.counters["faces"] = static_cast<double>(brep.faces.size());
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["evaluations"] = static_cast<double>(surface_evaluations(brep, t, l));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    // The library multiplies this per-iteration count by the iterations and divides by the elapsed
    // time.
    state.counters["triangles_per_s"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

struct Named {
    const char* name;
    std::function<TrimmedBrep()> make;
};

// The list is built on first call, so it is ready when the registration below asks for it during
// static initialisation.
const std::vector<Named>& fixtures()
{
    static const std::vector<Named> all{
        {"box", [] { return test::box_trim_brep(TrimKind::polylines); }},
        {"cylinder", [] { return test::cylinder_trim_brep(TrimKind::polylines); }},
        {"cone", [] { return test::cone_trim_brep(TrimKind::polylines); }},
        {"sphere", [] { return test::sphere_trim_brep(TrimKind::pcurves); }},
        {"sphere_zone", [] { return test::sphere_zone_brep(TrimKind::polylines); }},
        {"drilled_sphere", [] { return test::drilled_sphere_brep(); }},
        {"torus", [] { return test::whole_surface_brep(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}); }},
        {"torus_rings", [] { return test::torus_rings_brep(TrimKind::polylines); }},
        {"nurbs_tube", [] { return test::nurbs_tube_trim_brep(TrimKind::polylines); }},
        {"box_with_hole", [] { return test::box_with_hole_brep(); }},
    };
    return all;
}

// Exists for its initialiser, which registers the benchmarks before main runs them.
const bool registered = [] {
    for (const Named& f : fixtures()) {
        for (const float q : {0.1f, 0.5f, 1.0f}) {
            // to_string(0.1f) gives "0.100000" and the first three characters are kept, so a name
            // reads tessellate/box/q0.1. The lambda copies f and q because it runs long after this
            // loop has ended.
            benchmark::RegisterBenchmark((std::string("tessellate/") + f.name + "/q" + std::to_string(q).substr(0, 3)).c_str(),
                                         [f, q](benchmark::State& s) { tessellate(s, f.make, q); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    // 10,000 faces sharing their circles, at the readers' default-like quality.
    benchmark::RegisterBenchmark("tessellate/10000_cylinder_bands/q0.5", [](benchmark::State& s) {
        // Runs for a single iteration, fixed below, instead of letting the library choose the
        // number.
        tessellate(s, [] { return test::stacked_cylinders_trim_brep(TrimKind::polylines, 10000); }, 0.5f);
    })->Unit(benchmark::kMillisecond)->Iterations(1);
    return true;
}();

}  // namespace
}  // namespace morvalden
