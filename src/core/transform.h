#pragma once
// Affine transforms (a 3 x 4 matrix stored column by column) and frames (the
// origin and axes that place an analytic curve or surface).

#include <array>

#include "core/vec.h"

namespace morvalden {

// Columns: images of the unit x, y and z vectors, then the translation. Not
// required to be orthonormal; a negative determinant means a mirror.
struct Transform {
    Vec3 x{1.0, 0.0, 0.0};
    Vec3 y{0.0, 1.0, 0.0};
    Vec3 z{0.0, 0.0, 1.0};
    Vec3 translation{};

    friend bool operator==(const Transform&, const Transform&) = default;
};

// Origin and axes, used exactly as stored (never normalised): the point with
// frame coordinates (a, b, c) lies at origin + a x + b y + c z.
struct Frame {
    Vec3 origin{};
    Vec3 x_axis{1.0, 0.0, 0.0};
    Vec3 y_axis{0.0, 1.0, 0.0};
    Vec3 z_axis{0.0, 0.0, 1.0};

    friend bool operator==(const Frame&, const Frame&) = default;
};

constexpr Vec3 apply_direction(const Transform& t, Vec3 d) noexcept
{
    return t.x * d.x + t.y * d.y + t.z * d.z;
}

constexpr Vec3 apply_point(const Transform& t, Vec3 p) noexcept
{
    return apply_direction(t, p) + t.translation;
}

// Direction rule, then normalised; a result no longer than 1e-30 becomes (0, 0, 1).
Vec3 apply_normal(const Transform& t, Vec3 n) noexcept;

// Determinant of the three columns.
constexpr double transform_determinant(const Transform& t) noexcept
{
    return dot(t.x, cross(t.y, t.z));
}

// Normals map by the inverse transpose of the linear part. This holds that map up
// to a positive factor (callers normalise what it gives), computed on the linear
// part scaled by its largest entry so that neither the cofactors nor the
// determinant overflow or underflow. A singular or non-finite linear part has no
// inverse: `singular` is set and the columns are zero.
struct NormalTransform {
    Vec3 x{}, y{}, z{};
    bool singular = true;
    bool mirrors = false;  // determinant below zero: windings must be reversed
};

NormalTransform normal_transform_of(const Transform& t) noexcept;

constexpr Vec3 apply_normal_transform(const NormalTransform& m, Vec3 n) noexcept
{
    return m.x * n.x + m.y * n.y + m.z * n.z;
}

// R = first after second: R(p) = first(second(p)).
Transform compose_transforms(const Transform& first, const Transform& second) noexcept;

// Orthonormal right-handed placement: the axis becomes z, the reference direction
// fixes x, the origin is the translation. Degenerate input falls back to fixed axes.
Transform frame_from_axis_and_ref_direction(Vec3 axis, Vec3 ref_direction, Vec3 origin) noexcept;

// The 4 x 4 column-major matrix handed out of the library (last row 0, 0, 0, 1).
std::array<double, 16> transform_to_column_major(const Transform& t) noexcept;

constexpr Transform transform_from_frame(const Frame& f) noexcept { return {f.x_axis, f.y_axis, f.z_axis, f.origin}; }
constexpr Frame frame_from_transform(const Transform& t) noexcept { return {t.translation, t.x, t.y, t.z}; }

}  // namespace morvalden
