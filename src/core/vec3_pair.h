#pragma once
// Two Vec3 side by side, one in each lane of a 128-bit register, for loops
// that take the same steps over many triangles: each lane goes through the
// operations of core/vec.h in their order (no contraction), so its bits are
// those of the scalar code, with one instruction serving both.

#include "core/double_pair.h"
#include "core/vec.h"

namespace morvalden {

struct Vec3Pair {
    DoublePair x, y, z;
};

inline Vec3Pair pair_of(Vec3 a, Vec3 b) noexcept
{
    return {DoublePair{a.x, b.x}, DoublePair{a.y, b.y}, DoublePair{a.z, b.z}};
}

inline Vec3Pair operator+(Vec3Pair a, Vec3Pair b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3Pair operator-(Vec3Pair a, Vec3Pair b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DoublePair dot(Vec3Pair a, Vec3Pair b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3Pair cross(Vec3Pair a, Vec3Pair b) noexcept
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace morvalden
