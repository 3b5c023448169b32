/*
 * Evaluates one run's wall: u selects a segment and a position within it, and the resulting 2-D
 * profile point goes through the shared point rule at sweep fraction v.
 */
#include "extrusion/extrusion_surface.h"

#include <algorithm>
#include <cmath>

#include "brep_tessellation/face/extrusion_face_mesher.h"
#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {

Vec2 ExtrusionSurface::profile_point(double u) const
{
    const std::size_t count = segments_.size();
    if (count == 0) fail("extrusion surface without segments");
    const double n = static_cast<double>(count);
    double w;
    if (closed_) {
        w = std::fmod(u, n);
        if (w < 0.0) w += n;
    } else {
        w = std::min(n, std::max(0.0, u));
    }
    // The cap at count - 1 lets u = n on an open run reach the last segment's end: with three
    // segments, w = 3 gives i = 2 and parameter 1.
    const std::uint64_t i = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(w)), count - 1);
    const Vec3 p = evaluate_cubic_bezier(segments_[i], w - static_cast<double>(i));
    return {p.x, p.y};
}

Vec3 ExtrusionSurface::point(double u, double v) const
{
    const Vec2 p = profile_point(u);
    return extrusion_point(*record_, p.x, p.y, v);
}

Vec3 ExtrusionSurface::normal(double u, double v) const { return extrusion_surface_normal(*this, u, v); }

}  // namespace morvalden
