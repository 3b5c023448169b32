#pragma once
// The normalised plane in which faces are triangulated. Parameter spaces are
// badly proportioned (a unit of u may be a millimetre of surface while a unit
// of v is a metre), so each direction is scaled by the 3-D length of the
// iso-line through the middle of the face's box, and a direction whose samples
// are much denser than the other's is stretched, within a limit set by how
// strongly the other direction's mid line turns.

#include <span>

#include "uv_meshing/grid/iso_line_points.h"
#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

struct UvNormalisation {
    double scale_u = 1.0;  // applied to u - u_min
    double scale_v = 1.0;  // applied to v - v_min
    double world_u = 0.0;  // 3-D length of the u samples along the middle v line
    double world_v = 0.0;  // 3-D length of the v samples along the middle u line

    friend bool operator==(const UvNormalisation&, const UvNormalisation&) = default;
};

// Evaluates the surface once per parameter value, but for those of the known
// mid lines. `u_params` and `v_params` are the increasing values the face is
// sampled with.
UvNormalisation uv_normalisation_scale(const UvSurface& surface, std::span<const double> u_params,
                                       std::span<const double> v_params, const UvBox& box,
                                       const IsoLinePoints* known_along_u = nullptr,
                                       const IsoLinePoints* known_along_v = nullptr);

// How many segments of the polyline it takes on average to turn by 15
// degrees, at least 1; +infinity for fewer than three points or a straight line.
double turning_subdivision_count(std::span<const Vec3> points);

}  // namespace morvalden
