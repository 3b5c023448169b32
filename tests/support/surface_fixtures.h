#pragma once
// Curves and surfaces built in code for the trim, meshing and B-rep tests:
// exact NURBS circles and a NURBS tube closed in u, and analytic surfaces on
// the standard frame.

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden::test {

inline constexpr double kPi = std::numbers::pi;

// Knots of the nine-point rational quadratic full circle, parameter [0, 1].
inline std::vector<double> nurbs_circle_knots()
{
    return {0.0, 0.0, 0.0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1.0, 1.0, 1.0};
}

inline std::vector<double> nurbs_circle_weights()
{
    const double h = std::numbers::sqrt2 / 2.0;
    return {1.0, h, 1.0, h, 1.0, h, 1.0, h, 1.0};
}

// The control square of a circle of the radius about the z axis at height z,
// starting and ending at (radius, 0, z), counter-clockwise seen from +z.
inline std::vector<Vec3> nurbs_circle_points(double radius, double z)
{
    const double r = radius;
    return {{r, 0, z}, {r, r, z}, {0, r, z}, {-r, r, z}, {-r, 0, z}, {-r, -r, z}, {0, -r, z}, {r, -r, z}, {r, 0, z}};
}

// The exact full circle as a NURBS curve with domain [0, 1]: closed, its seam
// at (radius, 0, z).
inline NurbsCurve nurbs_circle(double radius, double z)
{
    return nurbs_curve_new(2, nurbs_circle_points(radius, z), nurbs_circle_weights(), nurbs_circle_knots());
}

// A NURBS tube (the cylinder of the radius about z, from z = 0 to the
// height): u runs once around [0, 1] (closed in u, seam at angle 0), v along
// the height over [0, 1].
inline Surface nurbs_tube(double radius, double height)
{
    std::vector<Vec3> points;
    std::vector<double> weights;
    const std::vector<Vec3> bottom = nurbs_circle_points(radius, 0.0);
    const std::vector<Vec3> top = nurbs_circle_points(radius, height);
    const std::vector<double> w = nurbs_circle_weights();
    for (std::size_t i = 0; i < bottom.size(); ++i) {
        points.push_back(bottom[i]);
        points.push_back(top[i]);
        weights.push_back(w[i]);
        weights.push_back(w[i]);
    }
    return Surface{nurbs_surface_new(2, 1, 9, 2, std::move(points), std::move(weights), nurbs_circle_knots(),
                                     {0.0, 0.0, 1.0, 1.0})};
}

// A bilinear NURBS patch over [0, 1]^2 spanning the square [0, size]^2 at z = 0: open in both directions.
inline Surface nurbs_flat_patch(double size)
{
    return Surface{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, size, 0}, {size, 0, 0}, {size, size, 0}}, std::nullopt,
                                     {0.0, 0.0, 1.0, 1.0}, {0.0, 0.0, 1.0, 1.0})};
}

inline Surface standard_cylinder(double radius) { return Surface{Surface::Cylinder{Frame{}, radius}}; }
inline Surface standard_plane() { return Surface{Surface::Plane{Frame{}}}; }
inline Surface standard_sphere(double radius) { return Surface{Surface::Sphere{Frame{}, radius}}; }
inline Surface standard_cone(double radius, double semi_angle)
{
    return Surface{Surface::Cone{Frame{}, radius, semi_angle}};
}

}  // namespace morvalden::test
