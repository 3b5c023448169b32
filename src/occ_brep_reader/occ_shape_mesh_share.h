#pragma once
// The unplaced mesh of a shape that several nodes place, made once for all of
// them: the first node to ask meshes it while the others wait for it, and
// each node places its own copy. The mesh is let go once every node has taken
// its copy, so that a document keeps no unplaced duplicate beside the nodes'
// meshes.
//
// A waiting thread blocks without taking pool work. That cannot hang a pool:
// the meshing runs its own loops, whose items its thread claims itself when
// no other thread does, and nothing in them waits for a node.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "occ_brep_reader/occ_brep_node_builders.h"
#include "core/once_cell.h"

namespace morvalden {

class OccShapeMeshShare {
public:
    // `users`: the nodes that place the shape, numbered from 0.
    explicit OccShapeMeshShare(std::size_t users);

    // The shape's mesh for node `user`, made by `mesh` unless made already. A
    // failure of `mesh` goes to its caller and leaves nothing made: the next
    // request (a waiting one included) meshes again. Null when the user asks
    // again after every user has taken a copy: the mesh was let go, and the
    // caller meshes on its own.
    std::shared_ptr<const OccBrepShapeMesh> take(std::size_t user, const std::function<OccBrepShapeMesh()>& mesh);

    // Back to the state after construction, so that every user shares the
    // next mesh again. Needs exclusive access: no take may run meanwhile.
    void forget() noexcept;

private:
    OnceCell<bool> made_;
    std::mutex lock_;
    std::shared_ptr<const OccBrepShapeMesh> mesh_;  // guarded by lock_
    std::vector<bool> taken_;                       // guarded by lock_
    std::size_t untaken_ = 0;                       // guarded by lock_
};

}  // namespace morvalden
