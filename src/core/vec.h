/*
 * Componentwise arithmetic on 3-D and 2-D double vectors, with products and lengths built on it.
 * Operands pass by value, save the left side of the compound assignments, which is written in
 * place. Lengths and distances all reduce to dot of a vector with itself, and no input is rescaled
 * first.
 */
#pragma once
// Points and vectors: three (or two) 64-bit floats, plain values.

#include <cmath>

namespace morvalden {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
using Point3 = Vec3;

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) noexcept { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(double s, Vec3 a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
constexpr Vec3 operator/(Vec3 a, double s) noexcept { return {a.x / s, a.y / s, a.z / s}; }
constexpr Vec3& operator+=(Vec3& a, Vec3 b) noexcept { a = a + b; return a; }
constexpr Vec3& operator-=(Vec3& a, Vec3 b) noexcept { a = a - b; return a; }
// Numeric comparison, unlike PointKey's bit patterns: -0 equals +0, and a vector holding a NaN
// differs even from itself.
constexpr bool operator==(Vec3 a, Vec3 b) noexcept { return a.x == b.x && a.y == b.y && a.z == b.z; }

constexpr double dot(Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x cross y is +z, y cross x is -z; parallel vectors give zero.
constexpr Vec3 cross(Vec3 a, Vec3 b) noexcept
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr double length_squared(Vec3 a) noexcept { return dot(a, a); }
// Squaring limits the range: a coordinate past about 1.3e154 gives infinity.
inline double length(Vec3 a) noexcept { return std::sqrt(length_squared(a)); }
inline double distance(Vec3 a, Vec3 b) noexcept { return length(a - b); }
constexpr double distance_squared(Vec3 a, Vec3 b) noexcept { return length_squared(a - b); }

// Every coordinate finite: neither infinite nor NaN.
inline bool is_finite(Vec3 a) noexcept { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// a / |a| when |a| > 1e-30, else (0, 0, 1): a vector that short counts as zero.
inline Vec3 normalized_or_z(Vec3 a) noexcept
{
    const double l = length(a);
    // NaN fails this comparison, so a vector with a NaN coordinate also yields (0, 0, 1).
    if (l > 1e-30) return a / l;
    return {0.0, 0.0, 1.0};
}

constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(Vec2 a, double s) noexcept { return {a.x * s, a.y * s}; }
constexpr Vec2 operator*(double s, Vec2 a) noexcept { return {s * a.x, s * a.y}; }
constexpr bool operator==(Vec2 a, Vec2 b) noexcept { return a.x == b.x && a.y == b.y; }
// Signed scalar, positive when b lies counter-clockwise of a: (1, 0) with (0, 1) gives 1.
constexpr double cross(Vec2 a, Vec2 b) noexcept { return a.x * b.y - a.y * b.x; }
constexpr double dot(Vec2 a, Vec2 b) noexcept { return a.x * b.x + a.y * b.y; }

}  // namespace morvalden
