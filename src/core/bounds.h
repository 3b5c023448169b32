#pragma once
// Axis-aligned boxes that ignore NaN coordinates. An empty box has min > max.

#include <limits>
#include <span>

#include "core/numeric.h"
#include "core/vec.h"

namespace morvalden {

struct Box3 {
    Vec3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Vec3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};

    void add(Vec3 p) noexcept
    {
        min = {min_ignore_nan(min.x, p.x), min_ignore_nan(min.y, p.y), min_ignore_nan(min.z, p.z)};
        max = {max_ignore_nan(max.x, p.x), max_ignore_nan(max.y, p.y), max_ignore_nan(max.z, p.z)};
    }
    bool empty() const noexcept { return !(min.x <= max.x); }
    Vec3 extent() const noexcept { return max - min; }
    // Length of the diagonal (NaN or -inf based values for an empty box: callers guard).
    double diagonal() const noexcept { return length(max - min); }
    Vec3 centre() const noexcept { return (min + max) * 0.5; }
};

inline Box3 box_of(std::span<const Vec3> points) noexcept
{
    Box3 box;
    for (const Vec3& p : points) box.add(p);
    return box;
}

}  // namespace morvalden
