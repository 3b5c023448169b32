#pragma once
// The camera's rotation from azimuth and elevation: with +Z up the eye sits in
// the direction (cos a cos e, sin a cos e, sin e) from the model; azimuth -90
// is a front view (+X right, +Z up). +Y up is the same turn applied to
// (x, -z, y).

#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

struct ViewRotation {
    Vec3f x_row;
    Vec3f y_row;
    Vec3f z_row;
};

ViewRotation view_rotation(double azimuth_degrees, double elevation_degrees, bool y_up);

inline float row_dot(const Vec3f& row, const Vec3f& p) noexcept
{
    return row[0] * p[0] + row[1] * p[1] + row[2] * p[2];
}

inline Vec3f rotate(const ViewRotation& r, const Vec3f& p) noexcept
{
    return {row_dot(r.x_row, p), row_dot(r.y_row, p), row_dot(r.z_row, p)};
}

}  // namespace morvalden::terminal
