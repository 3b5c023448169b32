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

// The processors this process may run on (1 when that cannot be found).
unsigned available_processors() noexcept;

// Meshes the nodes on one pool of max_threads threads (the calling one
// included; none started when no node has geometry, nor when the nodes'
// meshing cost guesses show a small model; all started at once when they
// show a large one; without guesses, none before `warm_up` has passed),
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
