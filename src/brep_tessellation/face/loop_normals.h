#pragma once
// The normals of a piece's loop vertices. The near-planarity test has
// evaluated the surface normal at the first loop points already (at all of
// them on the faces it passes), and the edge sampling at many more (the
// boundary's known normals); the meshers take those and evaluate only the
// rest, the same normals at the same (u, v), so the bits are the same.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/near_planarity.h"
#include "parameter_space/uv_surface.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

// A boundary's known normals by the bits of their (u, v), one index for the
// near-planarity test and the meshers after it; each is the surface's at that
// (u, v), so a repeated (u, v) may keep either. The index is made at the
// first look-up, so that a plane, which the test answers without a normal,
// costs nothing. Refers to `known`, which must outlive it.
class CarriedNormals final : public NormalsOnRecord {
public:
    explicit CarriedNormals(const std::vector<KnownNormal>& known) noexcept : known_(known) {}
    const Vec3* find(Vec2 uv) const override;

private:
    const std::vector<KnownNormal>& known_;
    mutable std::optional<FlatIndexMap<PointKey, PointKeyHash>> index_;
};

// surface.normal at every point of the piece's loops of three (u, v) points
// or more, loop after loop: the outer loop, then holes 0 .. hole_count - 1
// (at most as many as the piece has). `known` holds surface.normal at the
// first points of all the piece's loops (the outer one, then every hole, in
// order, the short ones too), as face_is_nearly_planar leaves them; the
// points past it take the piece's known normal at their (u, v) where it has
// one (found through `carried` when given, which must hold the piece's known
// normals), else are evaluated.
std::vector<Vec3> piece_loop_normals(const UvSurface& surface, const FaceBoundary& piece, std::size_t hole_count,
                                     std::span<const Vec3> known, const CarriedNormals* carried = nullptr);

}  // namespace morvalden
