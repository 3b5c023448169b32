#pragma once
// The (u, v) of a surface whose point lies at, or nearest to, a given point.
// Closed forms for the analytic kinds and the extrusion; a sampled start and a
// damped Gauss-Newton refinement for the others. Parameters travel as Vec2
// with x = u and y = v.

#include <optional>
#include <utility>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Always yields a pair: the best found, which need not reproduce an off-surface
// target. With a hint, periodic parameters come back near it (callers walking
// along a curve pass their previous answer) and the general search starts there.
// Throws InternalError for a surface whose domain cannot be read or has a NaN
// start (see surface_domain).
Vec2 surface_parameters_of_point(const Surface& s, Vec3 target, std::optional<Vec2> hint);
Vec2 surface_parameters_of_point_forward(const Surface& s, Vec3 target);

// State of one general search: the sorted parameter rectangle, its spans (the
// periods of closed directions), the difference steps, and the closedness of
// the surface, computed at most once and only when a value has to be wrapped.
struct SurfaceSearchContext {
    const Surface* surface = nullptr;
    Vec3 target;
    double u_min = 0.0;
    double u_max = 0.0;
    double v_min = 0.0;
    double v_max = 0.0;
    double du = 0.0;
    double dv = 0.0;
    double hu = 0.0;
    double hv = 0.0;
    std::optional<std::pair<bool, bool>> closed;
};

// The context for inverting target on s (reads surface_domain, which may throw).
SurfaceSearchContext make_surface_search_context(const Surface& s, Vec3 target);

// u and v brought into the rectangle: wrapped by the span in a closed direction,
// clamped otherwise. Clamping into a NaN range throws InternalError.
Vec2 bring_into_domain(SurfaceSearchContext& ctx, Vec2 uv);

struct RefinedSurfaceParameters {
    Vec2 uv;
    double distance_squared = 0.0;  // of the point at uv from the target
};

// At most 24 damped Gauss-Newton steps on central differences from start.
RefinedSurfaceParameters refine_surface_parameters(SurfaceSearchContext& ctx, Vec2 start);

}  // namespace morvalden
