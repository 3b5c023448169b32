#pragma once
// Packed faces built directly (without the packer) for the tests of what is
// derived from them: boxes, proxy meshes, picking, wireframes and buffers.
// One surface of every kind, placed off the origin with tilted axes so that a
// frame or an axis mixed up in the packing shows.

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core/gpu_surface/gpu_face.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "support/surface_fixtures.h"

namespace morvalden::test {

// An orthonormal frame at (1, 2, 3), turned 30 degrees about z and then 20
// degrees about x.
inline Frame tilted_frame()
{
    const double a = std::numbers::pi / 6, b = std::numbers::pi / 9;
    const Vec3 x{std::cos(a), std::sin(a), 0};
    const Vec3 y0{-std::sin(a), std::cos(a), 0};
    const Vec3 z0{0, 0, 1};
    const Vec3 y = std::cos(b) * y0 + std::sin(b) * z0;
    const Vec3 z = std::cos(b) * z0 - std::sin(b) * y0;
    return Frame{{1, 2, 3}, x, y, z};
}

// The (u, v) rectangle as a counter-clockwise loop of four points.
inline std::vector<Vec2> uv_rectangle(double u0, double v0, double u1, double v1)
{
    return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
}

// A face bounded by its whole (u, v) rectangle.
inline GpuFace rectangle_face(Surface surface, double u0, double v0, double u1, double v1, double tolerance = 0.01)
{
    GpuFace face;
    face.outer_loop = uv_rectangle(u0, v0, u1, v1);
    face.surface = std::move(surface);
    face.uv_bounds = {u0, v0, u1, v1};
    face.tolerance = tolerance;
    return face;
}

inline Curve circle_curve(double radius, Frame frame = Frame{})
{
    return Curve{Curve::Circle{radius, -std::numbers::pi, std::numbers::pi, frame}};
}

inline Curve line_curve(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }

// A quarter torus-like revolution: a circle of radius 0.5 centred 2 from the
// axis, turned about the tilted frame's z axis; the angle parameter runs over
// [0, 1] onto [0, pi], the profile parameter over [0, 2] onto the circle.
inline Surface revolution_surface(bool swapped)
{
    const Frame f = tilted_frame();
    Surface::Revolution r;
    r.profile = circle_curve(0.5, Frame{f.origin + 2.0 * f.x_axis, f.x_axis, f.z_axis, -1.0 * f.y_axis});
    r.axis_origin = f.origin;
    r.axis_direction = f.z_axis;
    r.curve_range = {0.0, 2.0};
    r.angle_parameter_range = {0.0, 1.0};
    r.angle_range = {0.0, std::numbers::pi};
    r.swapped = swapped;
    return Surface{r};
}

// A NURBS patch of degrees (3, 2) with 4 x 3 control points, rational, bulging.
inline Surface cubic_quadratic_patch()
{
    std::vector<Vec3> points;
    std::vector<double> weights;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            points.push_back({static_cast<double>(i), static_cast<double>(j), (i == 1 || i == 2) && j == 1 ? 1.5 : 0.0});
            weights.push_back(j == 1 ? 2.0 : 1.0);
        }
    }
    return Surface{nurbs_surface_new(3, 2, 4, 3, std::move(points), std::move(weights),
                                     {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1})};
}

// One face of every surface kind, each bounded by a rectangle of its domain.
inline std::vector<GpuFace> faces_of_every_kind()
{
    const Frame f = tilted_frame();
    const double pi = std::numbers::pi;
    std::vector<GpuFace> faces;
    faces.push_back(rectangle_face(Surface{Surface::Plane{f}}, -1, -2, 3, 4));
    faces.push_back(rectangle_face(Surface{Surface::Cylinder{f, 2.0}}, -pi, 0, pi, 5));
    faces.push_back(rectangle_face(Surface{Surface::Cone{f, 1.0, 0.3}}, -pi, -1, 2, 3));
    faces.push_back(rectangle_face(Surface{Surface::Sphere{f, 1.5}}, -pi, -pi / 2, pi, pi / 2));
    faces.push_back(rectangle_face(Surface{Surface::Torus{f, 3.0, 0.75}}, -pi, -pi, pi, pi));
    faces.push_back(rectangle_face(cubic_quadratic_patch(), 0, 0, 1, 1));
    faces.push_back(rectangle_face(nurbs_tube(2.0, 3.0), 0, 0, 1, 1));
    faces.push_back(rectangle_face(revolution_surface(false), 0, 0, 1, 2));
    faces.push_back(rectangle_face(revolution_surface(true), 0.5, 0, 1.5, 1));
    faces.push_back(rectangle_face(Surface{Surface::Extrusion{circle_curve(1.0, f), {0.5, 0.25, 2.0}}}, -2, 0, 1, 3));
    faces.push_back(rectangle_face(
        Surface{Surface::Sum{line_curve({0, 0, 0}, {2, 0, 1}), circle_curve(0.7, f), {0.5, -1, 2}}}, 0, -pi, 1, pi));
    return faces;
}

}  // namespace morvalden::test
