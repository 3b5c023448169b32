#include "capi/document/realize.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "core/costliest_first.h"
#include "core/work_pool.h"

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
    std::atomic<std::uint64_t> meshed{0};
    std::mutex failure_lock;
    std::optional<std::string> failure;
    std::uint64_t failed_node = 0;

    // Keeps the failure of the lowest node, whichever thread meets it first.
    void record_failure(std::uint64_t i, std::string text) noexcept
    {
        try {
            const std::lock_guard guard(failure_lock);
            if (failure && failed_node < i) return;
            failure = std::move(text);
            failed_node = i;
        } catch (...) {
        }
    }

    bool cancelled() const noexcept
    {
        return progress && progress->realized && progress->cancel &&
               progress->cancel->load(std::memory_order_relaxed);
    }

    bool process(std::uint64_t i, WorkPool& pool)
    {
        const Scene& scene = *doc.scene;
        if (skip_surface_nodes) {
            const GpuFaceList* faces = scene.surfaces(i);
            if (faces && !faces->empty()) return false;
        }
        return scene.node_mesh_in_pool(i, pool) != nullptr;
    }

    // Catches its own failures: a node's failure ends neither the run nor
    // the pool's loop.
    void run_node(std::uint64_t i, WorkPool& pool) noexcept
    {
        try {
            if (process(i, pool)) meshed.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::bad_alloc&) {
            record_failure(i, "out of memory while meshing a node");
        } catch (const std::exception& e) {
            record_failure(i, e.what());
        } catch (...) {
            record_failure(i, "meshing a node failed");
        }
        if (progress && progress->realized) progress->realized->fetch_add(1, std::memory_order_relaxed);
    }
};

// The sum of the meshing cost guesses of the nodes left to mesh; none when
// a guess is NaN or negative, or no guess is positive (a reader that gives
// none): a run of unknown size. A guess of 0 is a node with nothing to mesh
// by the guess or one without a guess.
std::optional<double> cost_guess_total(const Document& doc)
{
    double total = 0.0;
    for (NodeIndex i = 0; i < doc.nodes.size(); ++i) {
        if (!doc.nodes[i].has_geometry || doc.scene->is_meshed(i)) continue;
        const double c = doc.scene->meshing_cost(i);
        if (!(c >= 0.0)) return std::nullopt;
        total += c;
    }
    if (!(total > 0.0)) return std::nullopt;
    return total;
}

// The nodes by their meshing cost, the costliest first, ties (and unknown
// costs) in node order: a costly node started last would run on alone while
// the other threads have nothing left but to help with its faces.
std::vector<std::size_t> meshing_order(const Document& doc, std::size_t n)
{
    std::vector<double> cost(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) cost[i] = doc.scene->meshing_cost(i);
    return costliest_first(cost);
}

}  // namespace

unsigned threads_for_meshing_cost(double cost, unsigned max_threads) noexcept
{
    const double shares = std::floor(cost / kCostPerThread);
    if (!(shares > 1.0)) return 1;
    const unsigned limit = std::max(cost >= kCostForManyThreads ? max_threads : std::min(max_threads, kFewThreads), 1u);
    return shares < static_cast<double>(limit) ? static_cast<unsigned>(shares) : limit;
}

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
                             unsigned max_threads, WorkPool::Clock::duration warm_up)
{
    WorkState state(doc, progress, skip_surface_nodes);
    if (progress) {
        if (progress->total) progress->total->store(state.n, std::memory_order_relaxed);
        if (progress->realized) progress->realized->store(0, std::memory_order_relaxed);
    }
    // One pool for the whole run: its threads take nodes, and the faces of
    // a node being meshed when they run out of nodes, so that a model of one
    // large B-rep meshes its faces on all of them. Without geometry left to
    // mesh (none, or all of it meshed by an earlier run), the pool is the
    // plain loop. With cost guesses, the pool has as many threads as the
    // guesses give, all started at once: they are up by the time the first
    // node's faces are ready. Without guesses, the workers start only once
    // the run outlasts the pool's warm-up, so a small model meshes on the
    // calling thread alone.
    std::uint64_t unmeshed = 0;
    for (NodeIndex i = 0; i < doc.nodes.size(); ++i)
        unmeshed += doc.nodes[i].has_geometry && !doc.scene->is_meshed(i) ? 1 : 0;
    const std::optional<double> cost = unmeshed == 0 ? std::optional<double>(0.0) : cost_guess_total(doc);
    const unsigned threads = cost ? threads_for_meshing_cost(*cost, max_threads) : std::max(max_threads, 1u);
    auto pool = std::make_unique<WorkPool>(threads, warm_up);
    if (cost && threads > 1) pool->start_workers();
    const std::vector<std::size_t> order = meshing_order(doc, static_cast<std::size_t>(state.n));
    pool->for_each_index_until(
        order.size(), [&](std::size_t k) { state.run_node(order[k], *pool); }, [&] { return state.cancelled(); });
    // The workers end on their own time; the document joins them later.
    doc.retired_pools.keep(std::move(pool));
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
