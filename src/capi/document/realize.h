#pragma once
// Meshing every node of a document at once on worker threads, so that later
// mesh requests find the model's caches filled. Threads claim nodes one at a
// time, the costliest first by the model's guess: a slow node holds back no
// other, and does not start last.

#include <cstdint>
#include <optional>
#include <string>

#include "capi/document/document.h"
#include "core/work_pool.h"

namespace morvalden {

struct RealizeProgress {
    std::atomic<std::uint64_t>* realized = nullptr;  // also switches on watching `cancel`
    std::atomic<std::uint64_t>* total = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

struct RealizeResult {
    std::uint64_t meshed = 0;            // nodes whose meshing gave a mesh
    std::optional<std::string> failure;  // of the lowest node that failed, which counts as not meshed
};

// The nodes' meshing cost guesses that one thread of a run takes: a run whose
// guesses add up to N whole shares has N threads, up to the limit. Each thread
// costs its start, its wake-ups and its end, on paths of the kernel that the
// threads share (and on a busy machine, a wait for a processor): past what a
// model's faces keep busy, more threads only slowed it.
constexpr double kCostPerThread = 20.0;

// Below this sum of cost guesses, a run takes kFewThreads threads at most.
// Each worker also grows a heap of its own, page by fresh page, that the
// frees at the run's end and at close give back to the system, which then has
// every processor the process ran on drop its address translations: models
// of about 5 milliseconds on one thread (guesses of 90 to 160) meshed slower
// on 4 to 8 threads than on the calling thread alone on eight idle
// processors, and fastest on two or three on eight busy ones, where the
// calling thread alone, its processor shared with another's work, was mostly
// the slowest.
constexpr double kCostForManyThreads = 200.0;
constexpr unsigned kFewThreads = 2;

// The threads of a run whose nodes' cost guesses add up to `cost`: one per
// whole share, at least 1 (also for NaN), at most kFewThreads below
// kCostForManyThreads, and at most max_threads (0 counts as 1).
unsigned threads_for_meshing_cost(double cost, unsigned max_threads) noexcept;

// The processors this process may run on (1 when that cannot be found).
unsigned available_processors() noexcept;

// Meshes the nodes on one pool of up to max_threads threads (the calling one
// included; none started when no node has geometry left to mesh; with the
// nodes' meshing cost guesses, as many as threads_for_meshing_cost gives, all
// started at once; without guesses, all allowed but none started before
// `warm_up` has passed),
// which take nodes by their meshing cost (the costliest first, ties
// in index order) and help with the faces of nodes being meshed. A node whose
// meshing fails is processed without a mesh; the run goes on and reports the
// failure of the lowest failing node. When progress is given, total
// is set to n and realized counts processed nodes; a set cancel flag stops
// the workers before their next node. Skipped surface nodes count as
// processed.
RealizeResult realize_meshes(const Document& doc, const RealizeProgress* progress, bool skip_surface_nodes,
                             unsigned max_threads, WorkPool::Clock::duration warm_up = WorkPool::kWarmUp);

// The box of every placement's node bounds under its transform, after meshing
// all nodes (without progress and cancel); none when no placement has bounds.
std::optional<Box3> placed_scene_bounds(const Document& doc, RealizeResult* meshing = nullptr);

}  // namespace morvalden
