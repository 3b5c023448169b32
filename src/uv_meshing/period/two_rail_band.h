#pragma once
// The band between two loops that each run once around a period (a cylinder
// side between its end circles, a cone frustum, a torus ring, a sphere zone)
// as one ordinary polygon: the lower loop forwards over exactly one period, a
// seam edge up, the upper loop backwards, a seam edge down.

#include <cstddef>
#include <optional>

#include "uv_meshing/boundary/sampled_loop.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

// One rail of a band in the seam frame (x along the seam direction): the loop
// running in increasing x, closed over one whole period by its first point
// moved by P when it falls short.
UvLoop prepare_seam_rail(const std::vector<Vec2>& frame_uv, const std::vector<Vec3>& points, double period);

// The band with its seam running in direction p (0 u, 1 v), or none: the
// direction is not periodic or has no range, a loop does not travel around
// the period, the rails (on a torus) run the same way round, or they cross or
// lie in the wrong order. On a torus the lower rail is chosen by the loops'
// sense and the face's, elsewhere it is the loop lower in the other direction.
std::optional<UvLoop> two_rail_band_in_direction(const UvSurface& surface, const SurfaceDomain& domain,
                                                 const SampledLoop& first, const SampledLoop& second,
                                                 bool u_periodic, bool v_periodic, bool reversed, double tolerance,
                                                 std::size_t p);

// The band with the seam in u, else in v; the domain is asked once.
std::optional<UvLoop> two_rail_band(const UvSurface& surface, const SampledLoop& first, const SampledLoop& second,
                                    bool u_periodic, bool v_periodic, bool reversed, double tolerance);

}  // namespace morvalden
