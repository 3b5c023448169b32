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

// The same box as adding the points in order. Meshes of millions of points go
// through here before every volume, clip and merge, so the bounds are taken
// along two interleaved chains, which changes nothing but the sign of a zero
// bound: equal values only differ as -0 and +0, and adding in order keeps the
// later of two equal values, so a zero bound takes the sign of the last zero.
inline Box3 box_of(std::span<const Vec3> points) noexcept
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo[2][3] = {{kInf, kInf, kInf}, {kInf, kInf, kInf}};
    double hi[2][3] = {{-kInf, -kInf, -kInf}, {-kInf, -kInf, -kInf}};
    const auto take = [](double v, double& l, double& h) {
        // A comparison with NaN is false: NaN never becomes a bound.
        l = v < l ? v : l;
        h = v > h ? v : h;
    };
    const std::size_t n = points.size();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        for (std::size_t k = 0; k < 2; ++k) {
            take(points[i + k].x, lo[k][0], hi[k][0]);
            take(points[i + k].y, lo[k][1], hi[k][1]);
            take(points[i + k].z, lo[k][2], hi[k][2]);
        }
    }
    if (i < n) {
        take(points[i].x, lo[0][0], hi[0][0]);
        take(points[i].y, lo[0][1], hi[0][1]);
        take(points[i].z, lo[0][2], hi[0][2]);
    }
    double bound[2][3];
    for (std::size_t a = 0; a < 3; ++a) {
        bound[0][a] = lo[1][a] < lo[0][a] ? lo[1][a] : lo[0][a];
        bound[1][a] = hi[1][a] > hi[0][a] ? hi[1][a] : hi[0][a];
    }
    for (std::size_t a = 0; a < 3; ++a) {
        for (double* b : {&bound[0][a], &bound[1][a]}) {
            if (*b != 0.0) continue;
            for (std::size_t j = n; j-- > 0;) {
                const double v = a == 0 ? points[j].x : (a == 1 ? points[j].y : points[j].z);
                if (v == 0.0) {
                    *b = v;
                    break;
                }
            }
        }
    }
    Box3 box;
    box.min = {bound[0][0], bound[0][1], bound[0][2]};
    box.max = {bound[1][0], bound[1][1], bound[1][2]};
    return box;
}

}  // namespace morvalden
