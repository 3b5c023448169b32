#include "core/nurbs/knots.h"

#include <algorithm>
#include <cmath>

namespace morvalden {

namespace {

double de_boor_alpha(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t, std::uint64_t r,
                     std::uint64_t j) noexcept
{
    const double a = knots[k - p + j];
    const double b = knots[k + j - r + 1];
    return std::fabs(b - a) > kNurbsZero ? (t - a) / (b - a) : 0.0;
}

#if defined(__clang__)
#define MORVALDEN_UNROLL _Pragma("unroll")
#else
#define MORVALDEN_UNROLL _Pragma("GCC unroll 16")
#endif

// The recurrence for a degree known at compile time: the points stay in
// registers and the loops unroll. Each point gets the same blends in the same
// order as in the general loops below, so the results are the same bits.
template <std::uint64_t P>
void de_boor_levels_fixed(std::span<Vec4> d, std::uint64_t k, std::span<const double> knots, double t) noexcept
{
    Vec4 x[P + 1];
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) x[j] = d[j];
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) x[j] = blend(x[j], x[j - 1], de_boor_alpha(P, k, knots, t, r, j));
    }
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) d[j] = x[j];
}

// `fixed.template operator()<P>()` for a degree P from 1 to 7, where the
// recurrences unroll; `general()` for any other degree.
template <class Fixed, class General>
decltype(auto) by_degree(std::uint64_t p, Fixed fixed, General general)
{
    switch (p) {
    case 1: return fixed.template operator()<1>();
    case 2: return fixed.template operator()<2>();
    case 3: return fixed.template operator()<3>();
    case 4: return fixed.template operator()<4>();
    case 5: return fixed.template operator()<5>();
    case 6: return fixed.template operator()<6>();
    case 7: return fixed.template operator()<7>();
    default: return general();
    }
}

// The recurrence with blend factors worked out beforehand, for a degree known
// at compile time: the P + 1 points come from `corner(j)`, stay in registers
// and get the same blends in the same order as the general loop of
// de_boor_apply, so the results are the same bits.
template <std::uint64_t P, class Corner>
void de_boor_apply_fixed(Vec4 (&x)[P + 1], Corner corner, std::span<const double> alphas) noexcept
{
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) x[j] = corner(j);
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) x[j] = blend(x[j], x[j - 1], alphas[i++]);
    }
}

// The last point after the recurrence over `corner(0) ... corner(p)`: unrolled
// for degrees up to 7, through a heap buffer above.
template <class Corner>
Vec4 de_boor_apply_to_corners(std::uint64_t p, Corner corner, std::span<const double> alphas)
{
    const auto fixed = [&]<std::uint64_t P>() {
        Vec4 x[P + 1];
        de_boor_apply_fixed<P>(x, corner, alphas);
        return x[P];
    };
    return by_degree(p, fixed, [&] {
        HomogeneousBuffer d(p + 1);
        for (std::uint64_t c = 0; c <= p; ++c) d[c] = corner(c);
        de_boor_apply(d.span(), p, alphas);
        return d[p];
    });
}

}  // namespace

Vec4 de_boor_apply_to_points(const Vec3* points, const double* weights, std::uint64_t p, std::span<const double> alphas)
{
    return de_boor_apply_to_corners(p, [&](std::uint64_t j) { return homogeneous(points[j], weights[j]); }, alphas);
}

Vec4 de_boor_reduce(const Vec4* d, std::uint64_t p, std::span<const double> alphas)
{
    return de_boor_apply_to_corners(p, [&](std::uint64_t j) { return d[j]; }, alphas);
}

Vec4 de_boor_apply_to_strided_points(const Vec3* points, const double* weights, std::size_t stride, std::uint64_t p,
                                      std::span<const double> alphas)
{
    return de_boor_apply_to_corners(
        p, [&](std::uint64_t j) { return homogeneous(points[j * stride], weights[j * stride]); }, alphas);
}

std::vector<double> expand_knot_multiplicities(std::span<const double> values, std::span<const std::uint64_t> multiplicities)
{
    const std::size_t count = values.size() < multiplicities.size() ? values.size() : multiplicities.size();
    std::vector<double> knots;
    for (std::size_t i = 0; i < count; ++i) knots.insert(knots.end(), multiplicities[i], values[i]);
    return knots;
}

std::uint64_t find_knot_span(std::uint64_t n, std::uint64_t p, std::span<const double> knots, double t) noexcept
{
    if (t >= knots[n + 1]) return n;
    if (t <= knots[p]) return p;
    std::uint64_t low = p, high = n + 1;
    std::uint64_t mid = (low + high) / 2;
    // With ordered knots the bracket [low, high) always holds t, so the width test
    // never ends the loop early; it only bounds the search over disordered knots.
    while ((t < knots[mid] || t >= knots[mid + 1]) && high - low > 1) {
        if (t < knots[mid]) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

void de_boor_in_place(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t) noexcept
{
    by_degree(
        p, [&]<std::uint64_t P>() { de_boor_levels_fixed<P>(d, k, knots, t); },
        [&] { de_boor_levels(d, p, k, knots, t, 1, p); });
}

void de_boor_levels(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                    std::uint64_t first, std::uint64_t last) noexcept
{
    for (std::uint64_t r = first; r <= last; ++r) {
        for (std::uint64_t j = p; j >= r; --j) {
            d[j] = blend(d[j], d[j - 1], de_boor_alpha(p, k, knots, t, r, j));
        }
    }
}

void de_boor_alphas(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                    std::span<double> alphas) noexcept
{
    std::size_t i = 0;
    for (std::uint64_t r = 1; r <= p; ++r) {
        for (std::uint64_t j = p; j >= r; --j) alphas[i++] = de_boor_alpha(p, k, knots, t, r, j);
    }
}

void de_boor_apply(std::span<Vec4> d, std::uint64_t p, std::span<const double> alphas) noexcept
{
    const auto fixed = [&]<std::uint64_t P>() {
        Vec4 x[P + 1];
        de_boor_apply_fixed<P>(x, [&](std::uint64_t j) { return d[j]; }, alphas);
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) d[j] = x[j];
    };
    by_degree(p, fixed, [&] {
        std::size_t i = 0;
        for (std::uint64_t r = 1; r <= p; ++r) {
            for (std::uint64_t j = p; j >= r; --j) d[j] = blend(d[j], d[j - 1], alphas[i++]);
        }
    });
}

std::vector<double> interior_knots(std::span<const double> knots, std::uint64_t p, std::uint64_t n)
{
    std::vector<double> out;
    if (p >= knots.size() || n >= knots.size()) return out;
    const double lo = knots[p], hi = knots[n];
    const double e = std::fabs(hi - lo) * 1e-9;
    for (double k : knots) {
        if (!(lo + e < k && k < hi - e)) continue;
        if (out.empty() || std::fabs(k - out.back()) > e) out.push_back(k);
    }
    return out;
}

}  // namespace morvalden
