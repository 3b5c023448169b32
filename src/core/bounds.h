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

    // max - min per axis, 0 for an axis that saw no number.
    Vec3 extent_or_zero() const noexcept
    {
        const auto side = [](double lo, double hi) { return lo <= hi ? hi - lo : 0.0; };
        return {side(min.x, max.x), side(min.y, max.y), side(min.z, max.z)};
    }
    double diagonal_or_zero() const noexcept { return length(extent_or_zero()); }
    // The largest of the three sides (x against y first, then z; a NaN side
    // loses); 0 for an empty box.
    double largest_extent() const noexcept
    {
        const Vec3 e = extent_or_zero();
        return max_ignore_nan(max_ignore_nan(e.x, e.y), e.z);
    }
};

struct Box2 {
    Vec2 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Vec2 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    void add(Vec2 p) noexcept
    {
        min = {min_ignore_nan(min.x, p.x), min_ignore_nan(min.y, p.y)};
        max = {max_ignore_nan(max.x, p.x), max_ignore_nan(max.y, p.y)};
    }
};

inline Box3 box_of(std::span<const Vec3> points) noexcept
{
    Box3 box;
    for (const Vec3& p : points) box.add(p);
    return box;
}

}  // namespace morvalden
