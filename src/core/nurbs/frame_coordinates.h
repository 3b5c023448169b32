#pragma once
// Moving between a frame's coordinates and world points. Frames keep the axes
// they were given (a uniformly scaled B-rep keeps scaled axes), so the way back
// divides by each axis's squared length instead of assuming unit axes.

#include <cmath>

#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

// origin + a x + b y + c z, summed in that order.
constexpr Vec3 frame_point(const Frame& f, double a, double b, double c) noexcept
{
    return f.origin + a * f.x_axis + b * f.y_axis + c * f.z_axis;
}

// std::sin(t) and std::cos(t) from one call that reduces the argument once.
// The GNU C library's pair call runs the very code of its two single calls (the
// same bits for every double, NaN and the infinities included), and the
// compiler already pairs the two calls on its own in some places and not in
// others: this pairs them wherever it is asked for.
struct SineCosine {
    double sin;
    double cos;
};

inline SineCosine sine_cosine(double t) noexcept
{
    SineCosine a;
#if defined(__GLIBC__)
    ::sincos(t, &a.sin, &a.cos);
#else
    a.sin = std::sin(t);
    a.cos = std::cos(t);
#endif
    return a;
}

// cos u x + sin u y: the direction at angle u in the frame's xy plane.
inline Vec3 radial(const Frame& f, double u) noexcept
{
    const SineCosine a = sine_cosine(u);
    return a.cos * f.x_axis + a.sin * f.y_axis;
}

// The coordinate of the offset d along one axis: d.axis / |axis|^2, 0 for a
// zero-length axis. Exact for unit axes, where the division is by 1.
constexpr double frame_coordinate(Vec3 d, Vec3 axis) noexcept
{
    const double n = length_squared(axis);
    return n == 0.0 ? 0.0 : dot(d, axis) / n;
}

// (a, b, c) of the point p, exact inverse of frame_point for orthogonal axes.
constexpr Vec3 frame_coordinates(const Frame& f, Vec3 p) noexcept
{
    const Vec3 d = p - f.origin;
    return {frame_coordinate(d, f.x_axis), frame_coordinate(d, f.y_axis), frame_coordinate(d, f.z_axis)};
}

}  // namespace morvalden
