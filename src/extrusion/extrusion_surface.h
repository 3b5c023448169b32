#pragma once
// One smooth run of a profile loop seen as a surface in parameter space, so
// that the face mesher of B-rep faces can mesh extrusion walls: u runs along
// the run's segments, one unit per segment, and v along the sweep from the
// near end (0) to the far end (1).

#include <utility>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "extrusion/extrusion_profile.h"

namespace morvalden {

// Owns the run's segments and borrows the record (placement, vector, scale,
// twist), which must outlive it. Domain [0, n] x [0, 1] for n segments;
// closed in u exactly when the run is a whole smooth loop, never in v. For a
// right-handed placement, a counter-clockwise outer loop and a sweep on the
// side of the placement's z axis, the normal points out of the material.
class ExtrusionSurface final : public UvSurface {
public:
    ExtrusionSurface(CubicProfile segments, const ExtrusionSolid& record, bool closed)
        : segments_(std::move(segments)), record_(&record), closed_(closed)
    {
    }
    // The record is borrowed: a temporary would be gone before the surface.
    ExtrusionSurface(CubicProfile segments, const ExtrusionSolid&& record, bool closed) = delete;

    // The point rule at t = v of the profile point at u. A closed run takes u
    // modulo n, an open one clamps it to [0, n]; segment floor(u) (the last
    // one at u = n) is evaluated at u - floor(u). Throws InternalError when
    // the run has no segments.
    Vec3 point(double u, double v) const override;
    // Central differences of point, 1e-5 n + 1e-9 in u and 1e-5 in v, taken
    // inside the domain (extrusion_surface_normal of the face mesher).
    Vec3 normal(double u, double v) const override;
    bool is_plane() const override { return false; }
    std::pair<bool, bool> closed_uv() const override { return {closed_, false}; }
    SurfaceDomain domain() const override { return {0.0, static_cast<double>(segments_.size()), 0.0, 1.0}; }
    bool prefers_grid() const override { return false; }
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override { return {}; }

    // The profile point (x, y) at u, before scale, twist and placement.
    Vec2 profile_point(double u) const;

    const CubicProfile& segments() const noexcept { return segments_; }
    const ExtrusionSolid& record() const noexcept { return *record_; }

private:
    CubicProfile segments_;
    const ExtrusionSolid* record_;
    bool closed_;
};

}  // namespace morvalden
