#pragma once
// Bit-for-bit equality of vectors (of numbers: same_bits in core/numeric.h),
// for tests of paths that must give exactly what a plain path gives.

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"
#include "core/vec.h"

namespace morvalden {

inline bool same_bits(Vec2 a, Vec2 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y); }
inline bool same_bits(Vec3 a, Vec3 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }
inline bool same_bits(Vec4 a, Vec4 b)
{
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z) && same_bits(a.w, b.w);
}

}  // namespace morvalden
