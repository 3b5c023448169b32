#include "uv_meshing/grid/interval_split.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvalden {
namespace {

constexpr double kCosSevenAndAHalfDegrees = 0.9914448613738104;
// Halves that turn by more than a quarter radian: the interval's own turn is
// about twice that, over the half radian a segment may turn.
constexpr double kCosQuarterRadian = 0.9689124217106447;

bool chord_criterion(RefinementCriterion criterion) noexcept
{
    return criterion == RefinementCriterion::chord_deviation_turn || criterion == RefinementCriterion::chord_deviation;
}

double deviation(Vec3 start, Vec3 middle, Vec3 end) noexcept { return length(middle - (start + end) * 0.5); }

bool chord_or_deviation(bool chord, Vec3 start, Vec3 middle, Vec3 end, double limit, double tolerance) noexcept
{
    if (chord && length(end - start) > limit) return true;
    return deviation(start, middle, end) > tolerance;
}

bool turns_too_much(Vec3 start, Vec3 middle, Vec3 end, double tolerance) noexcept
{
    const Vec3 first = middle - start;
    const Vec3 second = end - middle;
    const double a = length(first);
    const double b = length(second);
    if (a > tolerance && b > tolerance && a * b * kCosSevenAndAHalfDegrees > dot(first, second)) return true;
    // A surface curved more tightly than the chord tolerance would stay flat
    // under the tests above: a thin cylinder would mesh as a prism of two or
    // four sides, and a whole turn of it as one interval whose ends coincide.
    // Halves shorter than a hundredth of the tolerance are left alone: along a
    // collapsed side the points are rounding noise, which turns every way.
    const double shortest = 0.01 * tolerance;
    return a > shortest && b > shortest && a * b * kCosQuarterRadian > dot(first, second);
}

#if defined(__SSE2__)

// Two probes' points, a lane each.
struct Pair {
    __m128d x, y, z;
};

Pair load_pair(const Vec3* p) noexcept
{
    return {_mm_set_pd(p[1].x, p[0].x), _mm_set_pd(p[1].y, p[0].y), _mm_set_pd(p[1].z, p[0].z)};
}

Pair operator+(const Pair& a, const Pair& b) noexcept
{
    return {_mm_add_pd(a.x, b.x), _mm_add_pd(a.y, b.y), _mm_add_pd(a.z, b.z)};
}

Pair operator-(const Pair& a, const Pair& b) noexcept
{
    return {_mm_sub_pd(a.x, b.x), _mm_sub_pd(a.y, b.y), _mm_sub_pd(a.z, b.z)};
}

Pair operator*(const Pair& a, __m128d s) noexcept { return {_mm_mul_pd(a.x, s), _mm_mul_pd(a.y, s), _mm_mul_pd(a.z, s)}; }

// (a.x b.x + a.y b.y) + a.z b.z, as dot() sums it.
__m128d dot(const Pair& a, const Pair& b) noexcept
{
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a.x, b.x), _mm_mul_pd(a.y, b.y)), _mm_mul_pd(a.z, b.z));
}

bool any(__m128d mask) noexcept { return _mm_movemask_pd(mask) != 0; }

bool must_split_in_pairs(RefinementCriterion criterion, std::size_t probes, const Vec3* start, const Vec3* middle,
                         const Vec3* end, double limit, double tolerance) noexcept
{
    const bool chord = chord_criterion(criterion);
    const __m128d lim = _mm_set1_pd(limit);
    const __m128d tol = _mm_set1_pd(tolerance);
    const __m128d half = _mm_set1_pd(0.5);
    std::size_t k = 0;
    for (; k + 2 <= probes; k += 2) {
        const Pair s = load_pair(start + k), m = load_pair(middle + k), e = load_pair(end + k);
        if (chord) {
            const Pair c = e - s;
            if (any(_mm_cmpgt_pd(_mm_sqrt_pd(dot(c, c)), lim))) return true;
        }
        const Pair off = m - (s + e) * half;
        if (any(_mm_cmpgt_pd(_mm_sqrt_pd(dot(off, off)), tol))) return true;
    }
    for (; k < probes; ++k) {
        if (chord_or_deviation(chord, start[k], middle[k], end[k], limit, tolerance)) return true;
    }
    if (criterion != RefinementCriterion::chord_deviation_turn) return false;

    const __m128d shortest = _mm_set1_pd(0.01 * tolerance);
    const __m128d cos_small = _mm_set1_pd(kCosSevenAndAHalfDegrees);
    const __m128d cos_quarter = _mm_set1_pd(kCosQuarterRadian);
    for (k = 0; k + 2 <= probes; k += 2) {
        const Pair s = load_pair(start + k), m = load_pair(middle + k), e = load_pair(end + k);
        const Pair first = m - s, second = e - m;
        const __m128d a = _mm_sqrt_pd(dot(first, first));
        const __m128d b = _mm_sqrt_pd(dot(second, second));
        const __m128d ab = _mm_mul_pd(a, b);
        const __m128d d = dot(first, second);
        const __m128d sharp = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(a, tol), _mm_cmpgt_pd(b, tol)),
                                         _mm_cmpgt_pd(_mm_mul_pd(ab, cos_small), d));
        const __m128d turned = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(a, shortest), _mm_cmpgt_pd(b, shortest)),
                                          _mm_cmpgt_pd(_mm_mul_pd(ab, cos_quarter), d));
        if (any(_mm_or_pd(sharp, turned))) return true;
    }
    for (; k < probes; ++k) {
        if (turns_too_much(start[k], middle[k], end[k], tolerance)) return true;
    }
    return false;
}

#endif

// One comparison of the test (or a combination of them) with how far the
// points may move while it keeps its value.
struct Atom {
    bool value = false;
    double radius = 0.0;
};

// The helpers below are forced inline: a lender's radius combines eight
// atoms per probe, and as calls (each result back through memory) they cost
// about as much again as the arithmetic.

// Room for the rounding of the compared values, in either set of rows: far
// above the few epsilons each takes.
constexpr double kRoundingRoom = 1e-13;

// x > threshold, where x is a distance between two points or between a point
// and the middle of two others: it moves by at most 2 eta when each point
// moves by eta. absolute: room for a rounding that does not shrink with x
// (the middle of two points is rounded to their size).
[[gnu::always_inline]] inline Atom exceeds(double x, double threshold, double absolute = 0.0) noexcept
{
    // No value exceeds an infinite limit, however far the points move.
    if (threshold == std::numeric_limits<double>::infinity()) return {false, threshold};
    const double margin = std::fabs(x - threshold) - kRoundingRoom * (std::fabs(x) + std::fabs(threshold)) - absolute;
    return {x > threshold, margin > 0.0 ? margin / 2.0 : 0.0};
}

// a b c > d, with a = |f|, b = |s| and d = f.s of the two halves f and s.
// Moving each point by eta moves f and s by 2 eta, so a b and d each by at
// most 2 eta (a + b + 2 eta), which for eta within (a + b) / 2 is at most
// 4 eta (a + b): the difference moves by at most 8 eta (a + b).
[[gnu::always_inline]] inline Atom turns_beyond(double a, double b, double d, double cosine) noexcept
{
    const double sum = a + b;
    const double margin = std::fabs(a * b * cosine - d) - kRoundingRoom * (sum * sum + std::fabs(d));
    if (!(margin > 0.0) || !(sum > 0.0)) return {a * b * cosine > d, 0.0};
    return {a * b * cosine > d, std::min(margin / (8.0 * sum), sum / 2.0)};
}

// The value of p or q, kept while the true one stays true (or both stay false).
[[gnu::always_inline]] inline Atom either(Atom p, Atom q) noexcept
{
    if (p.value || q.value) return {true, std::max(p.value ? p.radius : 0.0, q.value ? q.radius : 0.0)};
    return {false, std::min(p.radius, q.radius)};
}

[[gnu::always_inline]] inline Atom both(Atom p, Atom q) noexcept
{
    if (p.value && q.value) return {true, std::min(p.radius, q.radius)};
    return {false, std::max(p.value ? 0.0 : p.radius, q.value ? 0.0 : q.radius)};
}

}  // namespace

double interval_split_radius(RefinementCriterion criterion, std::size_t probes, const Vec3* start,
                             const Vec3* middle, const Vec3* end, double limit, double tolerance, bool split,
                             double size) noexcept
{
    if (probes == 0 || !(size >= 0.0)) return 0.0;
    // The sum of two points and the difference from the middle round within
    // an epsilon of the size each, the length within a few of its value.
    const double rounded_middle = 16.0 * std::numeric_limits<double>::epsilon() * size;
    const bool chord = chord_criterion(criterion);
    const bool turn = criterion == RefinementCriterion::chord_deviation_turn;
    const double shortest = 0.01 * tolerance;
    Atom any{false, std::numeric_limits<double>::infinity()};
    for (std::size_t k = 0; k < probes; ++k) {
        const Vec3 s = start[k], m = middle[k], e = end[k];
        if (chord) any = either(any, exceeds(length(e - s), limit));
        any = either(any, exceeds(deviation(s, m, e), tolerance, rounded_middle));
        if (!turn) continue;
        const Vec3 first = m - s, second = e - m;
        const double a = length(first), b = length(second), d = dot(first, second);
        any = either(any, both(both(exceeds(a, tolerance), exceeds(b, tolerance)),
                               turns_beyond(a, b, d, kCosSevenAndAHalfDegrees)));
        any = either(any, both(both(exceeds(a, shortest), exceeds(b, shortest)),
                               turns_beyond(a, b, d, kCosQuarterRadian)));
    }
    if (any.value != split || !(any.radius >= 0.0)) return 0.0;
    return any.radius;
}

bool interval_must_split_plain(RefinementCriterion criterion, std::size_t probes, const Vec3* start,
                               const Vec3* middle, const Vec3* end, double t0, double t1, double limit,
                               double tolerance) noexcept
{
    if (probes == 0) return false;
    if (criterion == RefinementCriterion::period_deviation && std::fabs(t1 - t0) > limit) return true;
    const bool chord = chord_criterion(criterion);
    for (std::size_t k = 0; k < probes; ++k) {
        if (chord_or_deviation(chord, start[k], middle[k], end[k], limit, tolerance)) return true;
    }
    if (criterion != RefinementCriterion::chord_deviation_turn) return false;
    for (std::size_t k = 0; k < probes; ++k) {
        if (turns_too_much(start[k], middle[k], end[k], tolerance)) return true;
    }
    return false;
}

bool interval_must_split(RefinementCriterion criterion, std::size_t probes, const Vec3* start, const Vec3* middle,
                         const Vec3* end, double t0, double t1, double limit, double tolerance) noexcept
{
#if defined(__SSE2__)
    if (probes == 0) return false;
    if (criterion == RefinementCriterion::period_deviation && std::fabs(t1 - t0) > limit) return true;
    return must_split_in_pairs(criterion, probes, start, middle, end, limit, tolerance);
#else
    return interval_must_split_plain(criterion, probes, start, middle, end, t0, t1, limit, tolerance);
#endif
}

}  // namespace morvalden
