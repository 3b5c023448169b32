#include "occ_brep_reader/occ_shape_mesh_share.h"

#include "core/error.h"

namespace morvalden {

OccShapeMeshShare::OccShapeMeshShare(std::size_t users) : taken_(users, false), untaken_(users) {}

std::shared_ptr<const OccBrepShapeMesh> OccShapeMeshShare::take(std::size_t user,
                                                                const std::function<OccBrepShapeMesh()>& mesh)
{
    check_index(user, taken_.size(), "shape mesh user");
    made_.get_or_fill([&] {
        auto made = std::make_shared<const OccBrepShapeMesh>(mesh());
        const std::lock_guard guard(lock_);
        mesh_ = std::move(made);
        return true;
    });
    const std::lock_guard guard(lock_);
    std::shared_ptr<const OccBrepShapeMesh> out = mesh_;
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
    made_.reset();
    mesh_.reset();
    taken_.assign(taken_.size(), false);
    untaken_ = taken_.size();
}

}  // namespace morvalden
