/*
 * Recognises a conical face whose boundary lies past the apex and describes its cone anew so that
 * the same points get positive radii. The test comes first: when it returns true the tangent is
 * finite and nonzero, which the division in far_nappe_cone relies on.
 */
#include "step_geometry/cone_nappe.h"

#include <algorithm>
#include <cmath>

#include "core/nurbs/frame_coordinates.h"

namespace morvalden {

bool cone_face_on_far_nappe(const Surface::Cone& cone, std::span<const std::vector<Vec3>* const> polylines)
{
    const double slope = std::tan(cone.semi_angle);
    if (!std::isfinite(slope) || slope == 0.0) return false;
    double most_positive = -INFINITY;
    double most_negative = INFINITY;
    double largest = 0.0;
    for (const auto& polyline : polylines) {
        for (Vec3 p : *polyline) {
            const double r = cone.radius + frame_coordinates(cone.frame, p).z * slope;
            if (!std::isfinite(r)) return false;
            most_positive = std::max(most_positive, r);
            most_negative = std::min(most_negative, r);
            largest = std::max(largest, std::abs(r));
        }
    }
    // Points at the apex carry the file's rounding on either side of zero.
    const double tolerance = largest * 1e-6;
    return most_positive <= tolerance && most_negative < -tolerance;
}

Surface::Cone far_nappe_cone(const Surface::Cone& cone)
{
    // Radius 2 at 45 degrees puts the apex at -2 and the new origin at -4; a point at height -5,
    // radius -3, becomes height 1, radius 3.
    const double apex_height = -cone.radius / std::tan(cone.semi_angle);
    Surface::Cone out = cone;
    out.frame.origin = cone.frame.origin + (2.0 * apex_height) * cone.frame.z_axis;
    out.frame.x_axis = -cone.frame.x_axis;
    out.frame.z_axis = -cone.frame.z_axis;
    return out;
}

}  // namespace morvalden
