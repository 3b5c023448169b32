#pragma once
// The unplaced mesh of a shape that several nodes place, made once for all of
// them: the first node to ask meshes it while the others wait for it, and
// each node places its own copy. The mesh is let go once every node has taken
// its copy, so that a document keeps no unplaced duplicate beside the nodes'
// meshes.
//
// A node that waits on a pool helps with the pool's work meanwhile: the
// queued items of the loops nested in the items of its own loop, among them
// the faces of the mesh it waits for. That cannot hang a pool: those items
// wait for no node, and the meshing runs its own loops, whose items its
// thread claims itself when no other thread does. Off a pool, it blocks.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "occ_brep_reader/occ_brep_node_builders.h"
#include "core/work_pool.h"

namespace morvalden {

class OccShapeMeshShare {
public:
    // `users`: the nodes that place the shape, numbered from 0.
    explicit OccShapeMeshShare(std::size_t users);

    // The shape's mesh for node `user`, made by `mesh` unless made already. A
    // failure of `mesh` goes to its caller and leaves nothing made: the next
    // request (a waiting one included) meshes again. Null when the user asks
    // again after every user has taken a copy: the mesh was let go, and the
    // caller meshes on its own. `pool`: the pool whose item asks, if any,
    // which it helps while another thread makes the mesh.
    std::shared_ptr<const OccBrepShapeMesh> take(std::size_t user, const std::function<OccBrepShapeMesh()>& mesh,
                                                 WorkPool* pool = nullptr);

    // Back to the state after construction, so that every user shares the
    // next mesh again. Needs exclusive access: no take may run meanwhile.
    void forget() noexcept;

private:
    enum State : std::uint8_t { kUnmade, kMaking, kMade };

    // Under the held lock: waits until the mesh being made is made or failed.
    void wait_for_maker(std::unique_lock<std::mutex>& guard, WorkPool* pool);
    // Under the held lock: the making ended; tells every waiter.
    void made_or_failed(State state);

    std::mutex lock_;
    std::condition_variable changed_;                // the state left kMaking
    std::atomic<State> state_{kUnmade};              // written under lock_
    std::vector<WorkPool*> helping_;                 // pools of the waiters helping; guarded by lock_
    std::shared_ptr<const OccBrepShapeMesh> mesh_;   // guarded by lock_
    std::vector<bool> taken_;                        // guarded by lock_
    std::size_t untaken_ = 0;                        // guarded by lock_
};

}  // namespace morvalden
