/*
 * Builds the view's right, up and depth rows from two angles in degrees.
 */
#include "terminal/raster/view_rotation.h"

#include <cmath>

namespace morvalden::terminal {

ViewRotation view_rotation(double azimuth_degrees, double elevation_degrees, bool y_up)
{
    constexpr double kRadians = 0.017453292519943295;
    const double a = azimuth_degrees * kRadians;
    const double e = elevation_degrees * kRadians;
    const double sa = std::sin(a), ca = std::cos(a), se = std::sin(e), ce = std::cos(e);
    auto f = [](double v) { return static_cast<float>(v); };
    if (y_up) {
        // The +Z rows with (x, -z, y) put in for the point, multiplied out.
        return {{f(-sa), 0.0f, f(-ca)}, {f(-ca * se), f(ce), f(sa * se)}, {f(-ca * ce), f(-se), f(sa * ce)}};
    }
    // Azimuth -90 and elevation 0 give right = +X, up = +Z and depth = +Y.
    return {{f(-sa), f(ca), 0.0f}, {f(-ca * se), f(-sa * se), f(ce)}, {f(-ca * ce), f(-sa * ce), f(-se)}};
}

}  // namespace morvalden::terminal
