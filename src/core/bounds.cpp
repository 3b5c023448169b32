#include "core/bounds.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORVALDEN_WIDE_BOX 1
#endif

namespace morvalden {

static_assert(sizeof(Vec3) == 3 * sizeof(double), "the points are read as one run of coordinates");

#if defined(MORVALDEN_WIDE_BOX)
// Four points are twelve coordinates, three registers whose lanes hold the
// axes x y z x, y z x y and z x y z: each lane keeps the bounds of its own
// chain, and min and max take the point's value only where it is below or
// above the bound (never NaN), as the two chains of box_of do. The lanes of
// an axis then meet; a nonzero bound has one set of bits whatever the order,
// and zeros are settled afterwards.
[[gnu::target("avx")]] Box3 box_of_wide(std::span<const Vec3> points) noexcept
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::size_t n = points.size();
    const double* q = n == 0 ? nullptr : &points[0].x;
    __m256d lo[3] = {_mm256_set1_pd(kInf), _mm256_set1_pd(kInf), _mm256_set1_pd(kInf)};
    __m256d hi[3] = {_mm256_set1_pd(-kInf), _mm256_set1_pd(-kInf), _mm256_set1_pd(-kInf)};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, q += 12) {
        for (int r = 0; r < 3; ++r) {
            const __m256d v = _mm256_loadu_pd(q + 4 * r);
            lo[r] = _mm256_min_pd(v, lo[r]);
            hi[r] = _mm256_max_pd(v, hi[r]);
        }
    }
    double bound[2][3] = {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
    const auto take = [&bound](double l, double h, int axis) {
        bound[0][axis] = l < bound[0][axis] ? l : bound[0][axis];
        bound[1][axis] = h > bound[1][axis] ? h : bound[1][axis];
    };
    // Lane k of the three registers in turn holds axis k % 3.
    double l[12], h[12];
    for (int r = 0; r < 3; ++r) {
        _mm256_storeu_pd(l + 4 * r, lo[r]);
        _mm256_storeu_pd(h + 4 * r, hi[r]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = axis; k < 12; k += 3) take(l[k], h[k], axis);
    }
    for (; i < n; ++i) {
        take(points[i].x, points[i].x, 0);
        take(points[i].y, points[i].y, 1);
        take(points[i].z, points[i].z, 2);
    }
    return box_with_settled_zeros(points, bound);
}
#else
Box3 box_of_wide(std::span<const Vec3> points) noexcept { return box_of(points, KernelBuild::Baseline); }
#endif

}  // namespace morvalden
