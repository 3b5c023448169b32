/*
 * One mutex guards a mesh that is unmade, being made or made. The thread that finds it unmade
 * claims the making, drops the lock while it meshes, and takes the lock again to publish the
 * result. The others loop in take until the mesh is made, so after a failure one of them becomes
 * the next maker. The state is atomic because helping pools poll it without the lock.
 */
#include "occ_brep_reader/occ_shape_mesh_share.h"

#include <algorithm>

#include "core/error.h"

namespace morvalden {

OccShapeMeshShare::OccShapeMeshShare(std::size_t users) : taken_(users, false), untaken_(users) {}

void OccShapeMeshShare::wait_for_maker(std::unique_lock<std::mutex>& guard, WorkPool* pool)
{
    if (!pool) {
        changed_.wait(guard, [&] { return state_.load(std::memory_order_relaxed) != kMaking; });
        return;
    }
    // Listed, the pool is woken when the making ends; the pool outlives the
    // wait, and the listing is dropped before the wait returns.
    helping_.push_back(pool);
    // The maker needs this lock to publish, so helping while holding it would never see the state
    // change.
    guard.unlock();
    pool->help_until([&] { return state_.load(std::memory_order_acquire) != kMaking; });
    guard.lock();
    // Two waiters on the same pool list it twice; erasing one entry keeps the other's wake-up.
    helping_.erase(std::find(helping_.begin(), helping_.end(), pool));
}

void OccShapeMeshShare::made_or_failed(State state)
{
    state_.store(state, std::memory_order_release);
    changed_.notify_all();
    for (WorkPool* pool : helping_) pool->wake_helpers();
}

std::shared_ptr<const OccBrepShapeMesh> OccShapeMeshShare::take(std::size_t user,
                                                                const std::function<OccBrepShapeMesh()>& mesh,
                                                                WorkPool* pool)
{
    std::unique_lock guard(lock_);
    check_index(user, taken_.size(), "shape mesh user");
    while (state_.load(std::memory_order_relaxed) != kMade) {
        if (state_.load(std::memory_order_relaxed) == kMaking) {
            wait_for_maker(guard, pool);
            continue;
        }
        state_.store(kMaking, std::memory_order_relaxed);
        guard.unlock();
        std::shared_ptr<const OccBrepShapeMesh> made;
        try {
            made = std::make_shared<const OccBrepShapeMesh>(mesh());
        } catch (...) {
            // Leaving the state at kMaking would keep the waiters, and later callers, waiting
            // forever.
            guard.lock();
            made_or_failed(kUnmade);
            throw;
        }
        guard.lock();
        mesh_ = std::move(made);
        made_or_failed(kMade);
    }
    std::shared_ptr<const OccBrepShapeMesh> out = mesh_;
    // A repeated request counts once: with two users, user 0 asking twice still leaves the mesh
    // for user 1.
    if (!taken_[user]) {
        taken_[user] = true;
        // The last copy is being made: the caller's reference keeps the mesh
        // alive until it is done.
        if (--untaken_ == 0) mesh_.reset();
    }
    return out;
}

void OccShapeMeshShare::forget() noexcept
{
    state_.store(kUnmade, std::memory_order_relaxed);
    mesh_.reset();
    taken_.assign(taken_.size(), false);
    untaken_ = taken_.size();
}

}  // namespace morvalden
