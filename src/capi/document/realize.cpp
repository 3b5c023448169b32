#include "capi/document/realize.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace morvalden {
namespace {

struct WorkState {
    WorkState(const Document& d, const RealizeProgress* p, bool skip)
        : doc(d), progress(p), skip_surface_nodes(skip), n(d.nodes.size())
    {
    }

    const Document& doc;
    const RealizeProgress* progress;
    bool skip_surface_nodes;
    std::uint64_t n;
    unsigned threads_per_node = 1;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> meshed{0};
    std::mutex failure_lock;
    std::optional<std::string> failure;

    void record_failure(std::string text) noexcept
    {
        try {
            const std::lock_guard guard(failure_lock);
            if (!failure) failure = std::move(text);
        } catch (...) {
        }
    }

    bool process(std::uint64_t i)
    {
        const Scene& scene = *doc.scene;
        if (skip_surface_nodes) {
            const GpuFaceList* faces = scene.surfaces(i);
            if (faces && !faces->empty()) return false;
        }
        return scene.node_mesh_on_threads(i, threads_per_node) != nullptr;
    }

    // Catches its own failures: nothing may leave a worker thread.
    void run() noexcept
    {
        for (;;) {
            const std::uint64_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            if (progress && progress->cancel && progress->cancel->load(std::memory_order_relaxed)) return;
            try {
                if (process(i)) meshed.fetch_add(1, std::memory_order_relaxed);
            } catch (const std::bad_alloc&) {
                record_failure("out of memory while meshing a node");
            } catch (const std::exception& e) {
                record_failure(e.what());
            } catch (...) {
                record_failure("meshing a node failed");
            }
            if (progress && progress->realized) progress->realized->fetch_add(1, std::memory_order_relaxed);
        }
    }
};

}  // namespace

unsigned available_processors() noexcept
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

RealizeResult realize_meshes(const Document& doc, const RealizeProgress* progress, bool skip_surface_nodes,
                             unsigned max_threads)
{
    WorkState state(doc, progress, skip_surface_nodes);
    if (progress) {
        if (progress->total) progress->total->store(state.n, std::memory_order_relaxed);
        if (progress->realized) progress->realized->store(0, std::memory_order_relaxed);
    }
    // One worker per node that has geometry to mesh, at most one per thread;
    // the threads left over go to the nodes, so that a model of one large
    // B-rep meshes its faces on all of them.
    std::uint64_t geometry_nodes = 0;
    for (const SceneNode& node : doc.nodes) geometry_nodes += node.has_geometry ? 1 : 0;
    const unsigned threads = std::max(max_threads, 1u);
    const std::uint64_t wanted = std::min<std::uint64_t>(std::max<std::uint64_t>(geometry_nodes, 1), threads);
    state.threads_per_node = static_cast<unsigned>(std::max<std::uint64_t>(threads / wanted, 1));
    std::vector<std::thread> workers;
    if (wanted >= 2) {
        try {
            workers.reserve(wanted);
            for (std::uint64_t t = 0; t < wanted; ++t) workers.emplace_back([&state] { state.run(); });
        } catch (...) {
            // Fewer threads than asked for: the ones started (or this thread) do the work.
        }
    }
    if (workers.empty()) state.run();
    for (std::thread& w : workers) w.join();
    return {state.meshed.load(), std::move(state.failure)};
}

std::optional<Box3> placed_scene_bounds(const Document& doc, RealizeResult* meshing)
{
    RealizeResult result = realize_meshes(doc, nullptr, false, available_processors());
    if (meshing) *meshing = std::move(result);
    Box3 box;
    for (const Placement& placement : doc.placements) {
        const Box3* b = doc.scene->bounds(placement.geometry);
        if (!b) continue;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{(corner & 1) ? b->max.x : b->min.x, (corner & 2) ? b->max.y : b->min.y,
                         (corner & 4) ? b->max.z : b->min.z};
            box.add(apply_point(placement.transform, p));
        }
    }
    if (box.empty()) return std::nullopt;
    return box;
}

}  // namespace morvalden
