#pragma once
// Axis-aligned boxes that ignore NaN coordinates. An empty box has min > max.

#include <cstddef>
#include <limits>
#include <span>

#include "core/numeric.h"
#include "core/processor_features.h"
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

// Gives each zero bound the sign of the last zero on its axis, as adding the
// points in order does (equal values only differ as -0 and +0, and adding
// keeps the later of two): how the points were split among chains then
// changes nothing. bound[0] holds the lows, bound[1] the highs.
inline Box3 box_with_settled_zeros(std::span<const Vec3> points, double (&bound)[2][3]) noexcept
{
    for (std::size_t a = 0; a < 3; ++a) {
        for (double* b : {&bound[0][a], &bound[1][a]}) {
            if (*b != 0.0) continue;
            for (std::size_t j = points.size(); j-- > 0;) {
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

// box_of four points at a time in the lanes of AVX registers; only for a
// processor that runs AVX (processor_runs_avx()).
Box3 box_of_wide(std::span<const Vec3> points) noexcept;

// Fewest points that box_of hands to box_of_wide: below, the call and the
// lanes' merge cost more than the chains save.
inline constexpr std::size_t kWideBoxPoints = 16;

// The same box as adding the points in order. Meshes of millions of points go
// through here before every volume, clip and merge, so the bounds are taken
// along interleaved chains (two, or with AVX twelve lanes), which changes
// nothing but the sign of a zero bound, settled as adding in order would.
inline Box3 box_of(std::span<const Vec3> points, KernelBuild build = KernelBuild::Fastest) noexcept
{
    if (build == KernelBuild::Fastest && points.size() >= kWideBoxPoints && processor_runs_avx()) {
        return box_of_wide(points);
    }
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
    return box_with_settled_zeros(points, bound);
}

}  // namespace morvalden
