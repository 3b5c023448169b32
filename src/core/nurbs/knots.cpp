#include "core/nurbs/knots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORVALDEN_WIDE_BLENDS 1
#endif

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

// `fixed.template operator()<P>()` for a degree P from 0 to 7, where the
// recurrences unroll (degree 0, the derivative of a linear curve, has none);
// `general()` for any other degree.
template <class Fixed, class General>
decltype(auto) by_degree(std::uint64_t p, Fixed fixed, General general)
{
    switch (p) {
    case 0: return fixed.template operator()<0>();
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

// The same for the degrees 8 to 15, which lofted and blended surfaces reach
// (11 and 12 are common there): called only from the functions below that
// take those degrees out of line, so that no evaluation of the small degrees
// carries their code, nor passes its own variables out by address.
template <class Fixed, class General>
decltype(auto) by_high_degree(std::uint64_t p, Fixed fixed, General general)
{
    switch (p) {
    case 8: return fixed.template operator()<8>();
    case 9: return fixed.template operator()<9>();
    case 10: return fixed.template operator()<10>();
    case 11: return fixed.template operator()<11>();
    case 12: return fixed.template operator()<12>();
    case 13: return fixed.template operator()<13>();
    case 14: return fixed.template operator()<14>();
    case 15: return fixed.template operator()<15>();
    default: return general();
    }
}

// A homogeneous point as its two pairs, (x, y) and (z, w).
struct Halves {
    DoublePair lo;
    DoublePair hi;
};

Halves halves_of(const Vec4& d) noexcept
{
    Halves h;
    __builtin_memcpy(&h.lo, &d.x, sizeof h.lo);
    __builtin_memcpy(&h.hi, &d.z, sizeof h.hi);
    return h;
}

Vec4 joined(DoublePair lo, DoublePair hi) noexcept
{
    Vec4 out;
    __builtin_memcpy(&out.x, &lo, sizeof lo);
    __builtin_memcpy(&out.z, &hi, sizeof hi);
    return out;
}

// homogeneous(p, w) as its two pairs: the same three products.
Halves weighted_halves(Vec3 p, double w) noexcept
{
    const DoublePair ww = {w, w};
    return {DoublePair{p.x, p.y} * ww, DoublePair{p.z * w, w}};
}

// Control points c stride, c = 0, 1, ..., with their weights, as the
// corners of a recurrence: a row (stride 1) or a column of a net.
struct WeightedPoints {
    const Vec3* points;
    const double* weights;
    std::size_t stride;

    Halves operator()(std::uint64_t j) const noexcept
    {
        return weighted_halves(points[j * stride], weights[j * stride]);
    }
};

// The blend factors of de_boor_factors for a degree known at compile time.
// With SSE2 the factors of j and j - 1 in one level, whose knots stand side
// by side, go two at a time through each instruction, the division included:
// each lane gets the subtractions, the division and the test of
// de_boor_alpha, so the bits are the same. A level with an odd count works
// out one lane more, from knots inside the list (j - 1 >= r - 1 >= 0), and
// drops it.
template <std::uint64_t P>
void fill_factors(std::uint64_t k, std::span<const double> knots, double t, BlendFactor* f) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d tt = _mm_set1_pd(t), one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_set1_pd(kNurbsZero), minus_zero = _mm_set1_pd(-kNurbsZero);
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t m = 0; m <= P - r; m += 2) {
            const std::uint64_t j = P - m;
            // Lane 0 holds j - 1, lane 1 j: a = knots[k - P + j], b = knots[k + j - r + 1].
            const __m128d a = _mm_loadu_pd(&knots[k - P + j - 1]);
            const __m128d b = _mm_loadu_pd(&knots[k + j - r]);
            const __m128d gap = _mm_sub_pd(b, a);
            const __m128d quotient = _mm_div_pd(_mm_sub_pd(tt, a), gap);
            // |gap| > kNurbsZero, false for NaN; elsewhere alpha is +0.0.
            const __m128d wide = _mm_or_pd(_mm_cmpgt_pd(gap, zero), _mm_cmplt_pd(gap, minus_zero));
            const __m128d alpha = _mm_and_pd(quotient, wide);
            const __m128d beta = _mm_sub_pd(one, alpha);
            f[i++] = {DoublePair(_mm_unpackhi_pd(alpha, alpha)), DoublePair(_mm_unpackhi_pd(beta, beta))};
            if (m + 1 <= P - r) f[i++] = {DoublePair(_mm_unpacklo_pd(alpha, alpha)), DoublePair(_mm_unpacklo_pd(beta, beta))};
        }
    }
#else
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) f[i++] = blend_factor(de_boor_alpha(P, k, knots, t, r, j));
    }
#endif
}

#if defined(MORVALDEN_WIDE_BLENDS)
// fill_factors on processors with 256-bit instructions: four factors of a
// level at a time while four remain, then two as above, each lane through
// the same subtractions, division and test; a factor's two pairs are put
// together in one register and stored at once.
[[gnu::target("avx")]] inline void store_factor(BlendFactor& f, __m256d pairs) noexcept
{
    _mm256_storeu_pd(reinterpret_cast<double*>(&f), pairs);
}

// Alpha and 1 - alpha of four factors: lane l from a[l], b[l] through the
// subtractions, division and test of de_boor_alpha.
struct WideAlphas {
    __m256d alpha;
    __m256d beta;
};

[[gnu::target("avx")]] inline WideAlphas wide_alphas(__m256d a, __m256d b, double t) noexcept
{
    const __m256d gap = _mm256_sub_pd(b, a);
    const __m256d quotient = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(t), a), gap);
    const __m256d wide = _mm256_or_pd(_mm256_cmp_pd(gap, _mm256_set1_pd(kNurbsZero), _CMP_GT_OQ),
                                      _mm256_cmp_pd(gap, _mm256_set1_pd(-kNurbsZero), _CMP_LT_OQ));
    const __m256d alpha = _mm256_and_pd(quotient, wide);
    return {alpha, _mm256_sub_pd(_mm256_set1_pd(1.0), alpha)};
}

// Lanes 3, 2, 1 (and 0 when `count` is 4) of w as the factors f[0], f[1], ...
[[gnu::target("avx")]] inline void store_lanes_down(BlendFactor* f, const WideAlphas& w, int count) noexcept
{
    const __m256d alpha_even = _mm256_unpacklo_pd(w.alpha, w.alpha), alpha_odd = _mm256_unpackhi_pd(w.alpha, w.alpha);
    const __m256d beta_even = _mm256_unpacklo_pd(w.beta, w.beta), beta_odd = _mm256_unpackhi_pd(w.beta, w.beta);
    store_factor(f[0], _mm256_permute2f128_pd(alpha_odd, beta_odd, 0x31));
    store_factor(f[1], _mm256_permute2f128_pd(alpha_even, beta_even, 0x31));
    store_factor(f[2], _mm256_permute2f128_pd(alpha_odd, beta_odd, 0x20));
    if (count == 4) store_factor(f[3], _mm256_permute2f128_pd(alpha_even, beta_even, 0x20));
}

// Two factors from lanes a[l], b[l] through the subtractions, division and
// test of de_boor_alpha: lane 1 as f[0] and, when `count` is 2, lane 0 as f[1].
[[gnu::target("avx")]] inline void store_two_lanes(BlendFactor* f, __m128d a, __m128d b, double t, int count) noexcept
{
    const __m128d gap = _mm_sub_pd(b, a);
    const __m128d quotient = _mm_div_pd(_mm_sub_pd(_mm_set1_pd(t), a), gap);
    const __m128d wide =
        _mm_or_pd(_mm_cmpgt_pd(gap, _mm_set1_pd(kNurbsZero)), _mm_cmplt_pd(gap, _mm_set1_pd(-kNurbsZero)));
    const __m128d alpha = _mm_and_pd(quotient, wide);
    const __m128d beta = _mm_sub_pd(_mm_set1_pd(1.0), alpha);
    const __m256d both = _mm256_insertf128_pd(_mm256_castpd128_pd256(alpha), beta, 1);
    store_factor(f[0], _mm256_permute_pd(both, 0xF));
    if (count == 2) store_factor(f[1], _mm256_permute_pd(both, 0x0));
}

// The 15 factors of degree 5 in four rounds of four lanes (the last with one
// to spare), in place of a round per level: factor (r, j) takes a =
// knots[k - 5 + j] and b = knots[k + j - r + 1], whichever lane it sits in.
[[gnu::target("avx")]] inline void fill_factors_wide_degree5(std::uint64_t k, std::span<const double> knots, double t,
                                                              BlendFactor* f) noexcept
{
    const double* K = knots.data() + k;
    // Levels 1 at j = 5 .. 2 (lanes from j = 2 up).
    store_lanes_down(f, wide_alphas(_mm256_loadu_pd(K - 3), _mm256_loadu_pd(K + 2), t), 4);
    // Level 1 at j = 1 (lane 3), then level 2 at j = 5 .. 3 (lanes 2 .. 0).
    const __m256d a1 = _mm256_blend_pd(_mm256_loadu_pd(K - 2), _mm256_broadcast_sd(K - 4), 0x8);
    const __m256d b1 = _mm256_blend_pd(_mm256_loadu_pd(K + 2), _mm256_broadcast_sd(K + 1), 0x8);
    store_lanes_down(f + 4, wide_alphas(a1, b1, t), 4);
    // Level 2 at j = 2 (lane 3), then level 3 at j = 5 .. 3 (lanes 2 .. 0).
    const __m256d a2 = _mm256_blend_pd(_mm256_loadu_pd(K - 2), _mm256_broadcast_sd(K - 3), 0x8);
    const __m256d b2 = _mm256_blend_pd(_mm256_loadu_pd(K + 1), _mm256_broadcast_sd(K + 1), 0x8);
    store_lanes_down(f + 8, wide_alphas(a2, b2, t), 4);
    // Level 4 at j = 5, 4 (lanes 3, 2), level 5 at j = 5 (lane 1); lane 0
    // repeats lane 1 and is dropped.
    const __m256d a3 = _mm256_set_pd(K[0], K[-1], K[0], K[0]);
    const __m256d b3 = _mm256_set_pd(K[2], K[1], K[1], K[1]);
    store_lanes_down(f + 12, wide_alphas(a3, b3, t), 3);
}

// The 6 factors of degree 3 in one round of four lanes and one of two, in
// place of a round of two lanes per level and one more for the first
// level's third factor: factor (r, j) takes a = knots[k - 3 + j] and b =
// knots[k + j - r + 1], whichever lane it sits in.
[[gnu::target("avx")]] inline void fill_factors_wide_degree3(std::uint64_t k, std::span<const double> knots, double t,
                                                              BlendFactor* f) noexcept
{
    const double* K = knots.data() + k;
    // Level 1 at j = 3 .. 1 (lanes 3 .. 1), then level 2 at j = 3 (lane 0).
    const __m256d a0 = _mm256_blend_pd(_mm256_loadu_pd(K - 3), _mm256_broadcast_sd(K), 0x1);
    const __m256d b0 = _mm256_blend_pd(_mm256_loadu_pd(K), _mm256_broadcast_sd(K + 2), 0x1);
    store_lanes_down(f, wide_alphas(a0, b0, t), 4);
    // Level 2 at j = 2 (lane 1), level 3 at j = 3 (lane 0).
    const __m128d near = _mm_loadu_pd(K - 1);
    store_two_lanes(f + 4, _mm_shuffle_pd(near, near, 0x1), _mm_set1_pd(K[1]), t, 2);
}

template <std::uint64_t P>
[[gnu::target("avx")]] void fill_factors_wide(std::uint64_t k, std::span<const double> knots, double t,
                                               BlendFactor* f) noexcept
{
    if constexpr (P == 3) {
        fill_factors_wide_degree3(k, knots, t, f);
        return;
    }
    if constexpr (P == 5) {
        fill_factors_wide_degree5(k, knots, t, f);
        return;
    }
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        std::uint64_t m = 0;
        MORVALDEN_UNROLL
        for (; m + 4 <= P - r + 1; m += 4) {
            const std::uint64_t j = P - m;
            // Lane l holds j - 3 + l.
            const __m256d a = _mm256_loadu_pd(&knots[k - P + j - 3]);
            const __m256d b = _mm256_loadu_pd(&knots[k + j - r - 2]);
            const __m256d gap = _mm256_sub_pd(b, a);
            const __m256d quotient = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(t), a), gap);
            const __m256d wide = _mm256_or_pd(_mm256_cmp_pd(gap, _mm256_set1_pd(kNurbsZero), _CMP_GT_OQ),
                                              _mm256_cmp_pd(gap, _mm256_set1_pd(-kNurbsZero), _CMP_LT_OQ));
            const __m256d alpha = _mm256_and_pd(quotient, wide);
            const __m256d beta = _mm256_sub_pd(_mm256_set1_pd(1.0), alpha);
            const __m256d alpha_even = _mm256_unpacklo_pd(alpha, alpha), alpha_odd = _mm256_unpackhi_pd(alpha, alpha);
            const __m256d beta_even = _mm256_unpacklo_pd(beta, beta), beta_odd = _mm256_unpackhi_pd(beta, beta);
            store_factor(f[i++], _mm256_permute2f128_pd(alpha_odd, beta_odd, 0x31));
            store_factor(f[i++], _mm256_permute2f128_pd(alpha_even, beta_even, 0x31));
            store_factor(f[i++], _mm256_permute2f128_pd(alpha_odd, beta_odd, 0x20));
            store_factor(f[i++], _mm256_permute2f128_pd(alpha_even, beta_even, 0x20));
        }
        MORVALDEN_UNROLL
        for (; m <= P - r; m += 2) {
            const std::uint64_t j = P - m;
            const int count = m + 1 <= P - r ? 2 : 1;
            store_two_lanes(f + i, _mm_loadu_pd(&knots[k - P + j - 1]), _mm_loadu_pd(&knots[k + j - r]), t, count);
            i += static_cast<std::size_t>(count);
        }
    }
}

// Whether the processor (and the system) runs 256-bit instructions, asked
// once at load. Both kernels give the same bits: work done before this is
// set takes the narrow ones.
const bool kWideBlends = processor_runs_avx();
#endif

// fill_factors or fill_factors_wide, whichever the processor runs faster.
template <std::uint64_t P>
void fill_factors_best(std::uint64_t k, std::span<const double> knots, double t, BlendFactor* f) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends) return fill_factors_wide<P>(k, knots, t, f);
#endif
    fill_factors<P>(k, knots, t, f);
}

// Levels 1 .. P of the recurrence over one half of every point, for a degree
// known at compile time: the pairs stay in registers and the loops unroll.
// Each point gets the same blends in the same order as in the general loops,
// so the results are the same bits; the two halves go through one after the
// other, which leaves registers enough for degree 7.
template <std::uint64_t P>
void reduce_half(DoublePair (&x)[P + 1], const BlendFactor* f) noexcept
{
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) {
            x[j] = blend_pair(x[j], x[j - 1], f[i]);
            ++i;
        }
    }
}

// corner(0) .. corner(P) split into their halves.
template <std::uint64_t P, class Corner>
[[gnu::always_inline]] inline void split_corners(const Corner& corner, DoublePair* lo, DoublePair* hi) noexcept
{
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) {
        const Halves h = corner(j);
        lo[j] = h.lo;
        hi[j] = h.hi;
    }
}

// The last point of the recurrence over `corner(0) ... corner(P)` (their
// halves).
template <std::uint64_t P, class Corner>
Vec4 de_boor_fixed(Corner corner, const BlendFactor* f) noexcept
{
    DoublePair lo[P + 1], hi[P + 1];
    split_corners<P>(corner, lo, hi);
    reduce_half<P>(lo, f);
    reduce_half<P>(hi, f);
    return joined(lo[P], hi[P]);
}

#if defined(MORVALDEN_WIDE_BLENDS)
// de_boor_fixed with each point whole in one 256-bit register, on processors
// that have them: every blend takes all four components through each
// instruction. Each lane gets the same two products and one sum as a lane of
// the pairs (no fused multiply-add is formed), so the bits are the same.
// A corner's point whole.
template <class Corner>
[[gnu::target("avx")]] inline __m256d wide_corner(const Corner& corner, std::uint64_t j) noexcept
{
    const Halves h = corner(j);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(__m128d(h.lo)), __m128d(h.hi), 1);
}

// A control point and its weight made homogeneous in one register: x w, y w
// and z w are the products of weighted_halves, and w takes the fourth lane.
[[gnu::target("avx")]] inline __m256d wide_corner(const WeightedPoints& corner, std::uint64_t j) noexcept
{
    const std::size_t at = j * corner.stride;
    const __m256d xyz = _mm256_maskload_pd(&corner.points[at].x, _mm256_set_epi64x(0, -1, -1, -1));
    const __m256d w = _mm256_broadcast_sd(&corner.weights[at]);
    return _mm256_blend_pd(_mm256_mul_pd(xyz, w), w, 0x8);
}

// The corners loaded into x[0 .. P], then levels 1 .. Levels of the
// recurrence on them, the factors taken from f in order: how many it took.
template <std::uint64_t P, std::uint64_t Levels, class Corner>
[[gnu::target("avx"), gnu::always_inline]] inline std::size_t wide_levels(__m256d* x, const Corner& corner,
                                                                          const BlendFactor* f) noexcept
{
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) x[j] = wide_corner(corner, j);
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= Levels; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) {
            const __m256d alpha = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].alpha));
            const __m256d beta = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].beta));
            x[j] = _mm256_add_pd(_mm256_mul_pd(alpha, x[j]), _mm256_mul_pd(beta, x[j - 1]));
            ++i;
        }
    }
    return i;
}

template <std::uint64_t P, class Corner>
[[gnu::target("avx")]] Vec4 de_boor_fixed_wide(Corner corner, const BlendFactor* f) noexcept
{
    __m256d x[P + 1];
    wide_levels<P, P>(x, corner, f);
    Vec4 out;
    _mm256_storeu_pd(&out.x, x[P]);
    return out;
}

// de_boor_fixed or de_boor_fixed_wide, whichever the processor runs faster.
template <std::uint64_t P, class Corner>
Vec4 de_boor_fixed_best(Corner corner, const BlendFactor* f) noexcept
{
    if constexpr (P >= 1) {
        if (kWideBlends) return de_boor_fixed_wide<P>(corner, f);
    }
    return de_boor_fixed<P>(corner, f);
}
#else
template <std::uint64_t P, class Corner>
Vec4 de_boor_fixed_best(Corner corner, const BlendFactor* f) noexcept
{
    return de_boor_fixed<P>(corner, f);
}
#endif

#if defined(MORVALDEN_WIDE_BLENDS)
// A curve's point with its blend factors never leaving registers: the
// factors of a level are worked out four lanes at a time as
// fill_factors_wide works them out (the same subtractions, division and
// test in each lane), and each factor is spread over a register where its
// blend takes it, in place of storing the factors and reading each back.
// The blends are those of wide_levels, so the bits are de_boor_fixed_wide's.
// The lanes of a group hold j = Low .. Top, Low + l in lane l; knots[k]
// is K[0], and lanes past the group are not read.
// x[J] blended with x[J - 1] by the factor in lane L of a level's factors,
// whose half holding that lane fills both halves of alpha and beta.
template <std::uint64_t J, int L>
[[gnu::target("avx"), gnu::always_inline]] inline void blend_lane(__m256d* x, __m256d alpha, __m256d beta) noexcept
{
    constexpr int spread = L % 2 == 1 ? 0xF : 0x0;
    const __m256d a = _mm256_permute_pd(alpha, spread), b = _mm256_permute_pd(beta, spread);
    x[J] = _mm256_add_pd(_mm256_mul_pd(a, x[J]), _mm256_mul_pd(b, x[J - 1]));
}

template <std::uint64_t P, std::uint64_t R, std::uint64_t Top>
[[gnu::target("avx"), gnu::always_inline]] inline void curve_level_group(__m256d* x, const double* K, double t) noexcept
{
    constexpr std::uint64_t Low = Top >= R + 3 ? Top - 3 : R;
    constexpr std::uint64_t Count = Top - Low + 1;
    // a = knots[k - P + j], b = knots[k + j - R + 1].
    const double* a_at = K - P + Low;
    const double* b_at = K + Low - R + 1;
    __m256d a, b;
    if constexpr (Count == 4) {
        a = _mm256_loadu_pd(a_at);
        b = _mm256_loadu_pd(b_at);
    } else {
        const __m256i lanes = _mm256_set_epi64x(0, Count > 2 ? -1 : 0, Count > 1 ? -1 : 0, -1);
        a = _mm256_maskload_pd(a_at, lanes);
        b = _mm256_maskload_pd(b_at, lanes);
    }
    const WideAlphas w = wide_alphas(a, b, t);
    const __m256d alpha_low = _mm256_permute2f128_pd(w.alpha, w.alpha, 0x00);
    const __m256d beta_low = _mm256_permute2f128_pd(w.beta, w.beta, 0x00);
    const __m256d alpha_high = Count > 2 ? _mm256_permute2f128_pd(w.alpha, w.alpha, 0x11) : alpha_low;
    const __m256d beta_high = Count > 2 ? _mm256_permute2f128_pd(w.beta, w.beta, 0x11) : beta_low;
    // From the top down, so that each blend reads x[j - 1] of the level before.
    if constexpr (Count > 3) blend_lane<Low + 3, 3>(x, alpha_high, beta_high);
    if constexpr (Count > 2) blend_lane<Low + 2, 2>(x, alpha_high, beta_high);
    if constexpr (Count > 1) blend_lane<Low + 1, 1>(x, alpha_low, beta_low);
    blend_lane<Low, 0>(x, alpha_low, beta_low);
}

// Level R from j = Top down to R, four lanes at a time, then the levels above.
template <std::uint64_t P, std::uint64_t R, std::uint64_t Top>
[[gnu::target("avx"), gnu::always_inline]] inline void curve_levels(__m256d* x, const double* K, double t) noexcept
{
    curve_level_group<P, R, Top>(x, K, t);
    if constexpr (Top >= R + 4) {
        curve_levels<P, R, Top - 4>(x, K, t);
    } else if constexpr (R < P) {
        curve_levels<P, R + 1, P>(x, K, t);
    }
}

template <std::uint64_t P>
[[gnu::target("avx")]] Vec4 curve_point_wide(const Vec3* points, const double* weights, const double* knots,
                                             std::uint64_t k, double t) noexcept
{
    __m256d x[P + 1];
    const WeightedPoints corner{points, weights, 1};
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j <= P; ++j) x[j] = wide_corner(corner, j);
    curve_levels<P, 1, P>(x, knots + k, t);
    Vec4 out;
    _mm256_storeu_pd(&out.x, x[P]);
    return out;
}
#endif

// Any degree's recurrence in a buffer: corner(0) .. corner(p) into d, then
// levels 1 .. last; returns the index of the next blend factor.
template <class Corner>
std::size_t de_boor_buffer_levels(HomogeneousBuffer& d, std::uint64_t p, std::uint64_t last, Corner corner,
                                  const BlendFactor* factors)
{
    for (std::uint64_t c = 0; c <= p; ++c) {
        const Halves h = corner(c);
        d[c] = joined(h.lo, h.hi);
    }
    std::size_t i = 0;
    for (std::uint64_t r = 1; r <= last; ++r) {
        for (std::uint64_t j = p; j >= r; --j) d[j] = blend(d[j], d[j - 1], factors[i++]);
    }
    return i;
}

// de_boor_corners for the degrees 8 and up, through a heap buffer above 15.
template <class Corner>
[[gnu::noinline]] Vec4 de_boor_high_corners(std::uint64_t p, Corner corner, const BlendFactor* factors)
{
    const auto fixed = [&]<std::uint64_t P>() { return de_boor_fixed_best<P>(corner, factors); };
    return by_high_degree(p, fixed, [&] {
        HomogeneousBuffer d(p + 1);
        de_boor_buffer_levels(d, p, p, corner, factors);
        return d[p];
    });
}

// The same for any degree: the small ones unrolled here, the others out of
// line (a corner holds what it reads by value, so that passing it there
// takes nothing of the caller's by address).
template <class Corner>
Vec4 de_boor_corners(std::uint64_t p, Corner corner, std::span<const BlendFactor> factors)
{
    const auto fixed = [&]<std::uint64_t P>() { return de_boor_fixed_best<P>(corner, factors.data()); };
    return by_degree(p, fixed, [&] { return de_boor_high_corners(p, corner, factors.data()); });
}

// De Boor's recurrence over d for the degrees 8 and up, the points' own
// factors worked out first up to degree 15.
[[gnu::noinline]] void de_boor_high_in_place(Vec4* d, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                                              double t) noexcept
{
    const auto fixed = [&]<std::uint64_t P>() {
        std::array<BlendFactor, P*(P + 1) / 2> f;
        fill_factors_best<P>(k, knots, t, f.data());
        DoublePair lo[P + 1], hi[P + 1];
        for (std::uint64_t j = 0; j <= P; ++j) {
            const Halves h = halves_of(d[j]);
            lo[j] = h.lo;
            hi[j] = h.hi;
        }
        reduce_half<P>(lo, f.data());
        reduce_half<P>(hi, f.data());
        for (std::uint64_t j = 0; j <= P; ++j) d[j] = joined(lo[j], hi[j]);
    };
    by_high_degree(p, fixed, [&] { de_boor_levels(std::span(d, p + 1), p, k, knots, t, 1, p); });
}

// de_boor_factors for the degrees 8 and up.
[[gnu::noinline]] void de_boor_high_factors(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                                             BlendFactor* factors) noexcept
{
    by_high_degree(
        p, [&]<std::uint64_t P>() { fill_factors_best<P>(k, knots, t, factors); },
        [&] {
            std::size_t i = 0;
            for (std::uint64_t r = 1; r <= p; ++r) {
                for (std::uint64_t j = p; j >= r; --j) factors[i++] = blend_factor(de_boor_alpha(p, k, knots, t, r, j));
            }
        });
}

// de_boor_curve_point for the degrees 8 and up.
[[gnu::noinline]] Vec4 de_boor_high_curve_point(const Vec3* points, const double* weights, Vec3 origin, std::uint64_t p,
                                                 std::uint64_t k, std::span<const double> knots, double t)
{
    const auto corner = [&](std::uint64_t j) { return weighted_halves(points[j] - origin, weights[j]); };
    const auto fixed = [&]<std::uint64_t P>() {
        std::array<BlendFactor, P*(P + 1) / 2> f;
        fill_factors_best<P>(k, knots, t, f.data());
        return de_boor_fixed_best<P>(corner, f.data());
    };
    return by_high_degree(p, fixed, [&] {
        HomogeneousBuffer d(p + 1);
        for (std::uint64_t c = 0; c <= p; ++c) d[c] = homogeneous(points[c] - origin, weights[c]);
        de_boor_levels(d.span(), p, k, knots, t, 1, p);
        return d[p];
    });
}

// The factor p (knots[k + 1] - knots[k]) divides by, as a pair; none where
// that gap is not clearly positive.
std::optional<DoublePair> derivative_gap(std::uint64_t k, std::span<const double> knots) noexcept
{
    const double gap = knots[k + 1] - knots[k];
    if (!(gap > kNurbsZero)) return std::nullopt;
    return DoublePair{gap, gap};
}

// The last point and the derivative of the recurrence over corner(0) ..
// corner(P), for a degree known at compile time: levels 1 .. P - 1 as
// reduce_half runs them, then the last level's one blend.
// With ScaleFirst the derivative is (d[P] - d[P - 1]) (P / gap), as the
// curve evaluators form it; without, (d[P] - d[P - 1]) P / gap.
template <std::uint64_t P, bool ScaleFirst, class Corner>
PointAndDerivative de_boor_fixed_with_derivative(Corner corner, const BlendFactor* f,
                                                 std::optional<DoublePair> gap) noexcept
{
    DoublePair lo[P + 1], hi[P + 1];
    split_corners<P>(corner, lo, hi);
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r < P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) {
            lo[j] = blend_pair(lo[j], lo[j - 1], f[i]);
            hi[j] = blend_pair(hi[j], hi[j - 1], f[i]);
            ++i;
        }
    }
    PointAndDerivative out{};
    if (gap) {
        const DoublePair degree = {static_cast<double>(P), static_cast<double>(P)};
        if constexpr (ScaleFirst) {
            const DoublePair scale = degree / *gap;
            out.derivative = joined((lo[P] - lo[P - 1]) * scale, (hi[P] - hi[P - 1]) * scale);
        } else {
            out.derivative = joined((lo[P] - lo[P - 1]) * degree / *gap, (hi[P] - hi[P - 1]) * degree / *gap);
        }
    }
    out.point = joined(blend_pair(lo[P], lo[P - 1], f[i]), blend_pair(hi[P], hi[P - 1], f[i]));
    return out;
}

#if defined(MORVALDEN_WIDE_BLENDS)
// de_boor_fixed_with_derivative with each point whole in one 256-bit
// register, as de_boor_fixed_wide: each lane gets the blends, and the
// difference, product and quotient of the derivative, of a lane of the pairs.
template <std::uint64_t P, bool ScaleFirst, class Corner>
[[gnu::target("avx")]] PointAndDerivative de_boor_fixed_with_derivative_wide(Corner corner, const BlendFactor* f,
                                                                              std::optional<DoublePair> gap) noexcept
{
    __m256d x[P + 1];
    const std::size_t i = wide_levels<P, P - 1>(x, corner, f);
    PointAndDerivative out{};
    if (gap) {
        const __m256d difference = _mm256_sub_pd(x[P], x[P - 1]);
        const __m256d degree = _mm256_set1_pd(static_cast<double>(P));
        const __m256d g = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&*gap));
        if constexpr (ScaleFirst) {
            _mm256_storeu_pd(&out.derivative.x, _mm256_mul_pd(difference, _mm256_div_pd(degree, g)));
        } else {
            _mm256_storeu_pd(&out.derivative.x, _mm256_div_pd(_mm256_mul_pd(difference, degree), g));
        }
    }
    const __m256d alpha = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].alpha));
    const __m256d beta = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].beta));
    _mm256_storeu_pd(&out.point.x, _mm256_add_pd(_mm256_mul_pd(alpha, x[P]), _mm256_mul_pd(beta, x[P - 1])));
    return out;
}
#endif

// de_boor_fixed_with_derivative or its wide form, whichever the processor
// runs faster.
template <std::uint64_t P, bool ScaleFirst, class Corner>
PointAndDerivative de_boor_fixed_with_derivative_best(Corner corner, const BlendFactor* f,
                                                      std::optional<DoublePair> gap) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    // Degree 1, a single blend, costs more to gather into the wide registers
    // than it saves (the rows of surfaces ruled in one direction).
    if constexpr (P >= 2) {
        if (kWideBlends) return de_boor_fixed_with_derivative_wide<P, ScaleFirst>(corner, f, gap);
    }
#endif
    return de_boor_fixed_with_derivative<P, ScaleFirst>(corner, f, gap);
}

// The same for any degree p >= 1: unrolled up to 7, a buffer beyond.
template <bool ScaleFirst, class Corner>
PointAndDerivative de_boor_corners_with_derivative(std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                                                   Corner corner, std::span<const BlendFactor> factors)
{
    const std::optional<DoublePair> gap = derivative_gap(k, knots);
    const auto fixed = [&]<std::uint64_t P>() {
        if constexpr (P == 0) {
            return PointAndDerivative{};
        } else {
            return de_boor_fixed_with_derivative_best<P, ScaleFirst>(corner, factors.data(), gap);
        }
    };
    return by_degree(p, fixed, [&] {
        HomogeneousBuffer d(p + 1);
        const std::size_t i = de_boor_buffer_levels(d, p, p - 1, corner, factors.data());
        PointAndDerivative out{};
        if (gap) {
            const DoublePair degree = {static_cast<double>(p), static_cast<double>(p)};
            const Halves a = halves_of(d[p]), b = halves_of(d[p - 1]);
            if constexpr (ScaleFirst) {
                const DoublePair scale = degree / *gap;
                out.derivative = joined((a.lo - b.lo) * scale, (a.hi - b.hi) * scale);
            } else {
                out.derivative = joined((a.lo - b.lo) * degree / *gap, (a.hi - b.hi) * degree / *gap);
            }
        }
        out.point = blend(d[p], d[p - 1], factors[i]);
        return out;
    });
}


#if defined(MORVALDEN_WIDE_BLENDS)
// A blend factor with alpha and 1 - alpha each in all four lanes, laid out
// once for many lines: every blend then multiplies by it from memory, where
// a factor kept as pairs is broadcast into a register twice per blend.
struct WideFactor {
    __m256d alpha;
    __m256d beta;
};

// The first N blend factors laid out at full width.
template <std::size_t N>
[[gnu::target("avx"), gnu::always_inline]] inline void lay_out_wide(const BlendFactor* f, WideFactor (&wide)[N]) noexcept
{
    MORVALDEN_UNROLL
    for (std::size_t i = 0; i < N; ++i) {
        wide[i] = {_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].alpha)),
                   _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&f[i].beta))};
    }
}

// The de Boor levels 1 to Levels of one line's corners x, with the wide
// factors in the order the levels take them; the index of the next factor.
template <std::uint64_t P, std::uint64_t Levels>
[[gnu::target("avx"), gnu::always_inline]] inline std::size_t blend_levels_wide(__m256d (&x)[P + 1],
                                                                               const WideFactor* wide) noexcept
{
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r <= Levels; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) {
            x[j] = _mm256_add_pd(_mm256_mul_pd(wide[i].alpha, x[j]), _mm256_mul_pd(wide[i].beta, x[j - 1]));
            ++i;
        }
    }
    return i;
}

// de_boor_fixed_wide over `lines` lines of a net, line l's corners those of
// `first` moved by l line_stride points (and weights): each lane gets the
// same products and sum, in the same order, as de_boor_fixed_wide.
template <std::uint64_t P>
[[gnu::target("avx")]] void apply_to_lines_wide(WeightedPoints first, std::size_t line_stride, std::uint64_t lines,
                                                const BlendFactor* f, Vec4* out) noexcept
{
    constexpr std::size_t kFactors = P * (P + 1) / 2;
    WideFactor wide[kFactors];
    lay_out_wide(f, wide);
    WeightedPoints corner = first;
    for (std::uint64_t l = 0; l < lines; ++l) {
        __m256d x[P + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) x[j] = wide_corner(corner, j);
        blend_levels_wide<P, P>(x, wide);
        _mm256_storeu_pd(&out[l].x, x[P]);
        corner.points += line_stride;
        corner.weights += line_stride;
    }
}

// apply_to_lines_wide for the degrees 8 to 15, out of line; false above.
[[gnu::noinline]] bool apply_to_lines_wide_high(std::uint64_t p, WeightedPoints first, std::size_t line_stride,
                                                std::uint64_t lines, const BlendFactor* f, Vec4* out) noexcept
{
    return by_high_degree(
        p,
        [&]<std::uint64_t P>() {
            apply_to_lines_wide<P>(first, line_stride, lines, f, out);
            return true;
        },
        [] { return false; });
}

// apply_to_lines_wide for degrees 1 to 15; false for any other.
bool apply_to_lines_wide_any(std::uint64_t p, WeightedPoints first, std::size_t line_stride, std::uint64_t lines,
                             const BlendFactor* f, Vec4* out) noexcept
{
    return by_degree(
        p,
        [&]<std::uint64_t P>() {
            if constexpr (P == 0) {
                return false;
            } else {
                apply_to_lines_wide<P>(first, line_stride, lines, f, out);
                return true;
            }
        },
        [&] { return apply_to_lines_wide_high(p, first, line_stride, lines, f, out); });
}

// apply_to_lines_wide that stops each line after its level P - 1 to take the
// derivative there, as de_boor_fixed_with_derivative_wide takes it (the
// difference times the degree, over the gap), before the last blend: each
// lane gets the same operations in the same order.
template <std::uint64_t P>
[[gnu::target("avx")]] void apply_to_lines_with_derivative_wide(WeightedPoints first, std::size_t line_stride,
                                                                std::uint64_t lines, const BlendFactor* f,
                                                                std::optional<DoublePair> gap, Vec4* points_out,
                                                                Vec4* derivatives_out) noexcept
{
    constexpr std::size_t kFactors = P * (P + 1) / 2;
    WideFactor wide[kFactors];
    lay_out_wide(f, wide);
    const bool sloped = gap.has_value();
    const __m256d degree = _mm256_set1_pd(static_cast<double>(P));
    const __m256d g = sloped ? _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&*gap)) : _mm256_setzero_pd();
    WeightedPoints corner = first;
    for (std::uint64_t l = 0; l < lines; ++l) {
        __m256d x[P + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) x[j] = wide_corner(corner, j);
        const std::size_t i = blend_levels_wide<P, P - 1>(x, wide);
        // Without a gap the derivative is zero, as the single-line kernel leaves it.
        const __m256d derivative =
            sloped ? _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(x[P], x[P - 1]), degree), g) : _mm256_setzero_pd();
        _mm256_storeu_pd(&derivatives_out[l].x, derivative);
        _mm256_storeu_pd(&points_out[l].x, _mm256_add_pd(_mm256_mul_pd(wide[i].alpha, x[P]),
                                                         _mm256_mul_pd(wide[i].beta, x[P - 1])));
        corner.points += line_stride;
        corner.weights += line_stride;
    }
}

// apply_to_lines_with_derivative_wide for degrees 1 to 7; false for any
// other. Degree 1 too: its one factor is laid out once for all the lines,
// which a line alone would pay for.
bool apply_to_lines_with_derivative_wide_any(std::uint64_t p, WeightedPoints first, std::size_t line_stride,
                                             std::uint64_t lines, const BlendFactor* f, std::optional<DoublePair> gap,
                                             Vec4* points_out, Vec4* derivatives_out) noexcept
{
    return by_degree(
        p,
        [&]<std::uint64_t P>() {
            if constexpr (P == 0) {
                return false;
            } else {
                apply_to_lines_with_derivative_wide<P>(first, line_stride, lines, f, gap, points_out, derivatives_out);
                return true;
            }
        },
        [] { return false; });
}

// The point and both first derivatives of a patch of degrees P and Q, each
// row's recurrence and the recurrence along u across the rows done in
// registers: the lanes get the operations of de_boor_factors in both
// directions, apply_to_lines_with_derivative_wide<Q> over the P + 1 rows,
// de_boor_fixed_with_derivative_wide<P, false> over their points and
// de_boor_fixed_wide<P> over their slopes, in the same order. A small net
// spends more on those calls, on the lists of factors and rows they pass and
// on dispatching them by degree than on its blends.
// Flattened: the factors' fill, which the compiler would call out of line,
// costs a call and a pass through memory per direction.
template <std::uint64_t P, std::uint64_t Q>
[[gnu::target("avx"), gnu::flatten]] void patch_with_derivatives_wide(const NetPatch& patch,
                                                                       NetPointAndDerivatives& out) noexcept
{
    BlendFactor fu[P * (P + 1) / 2], fv[Q * (Q + 1) / 2];
    fill_factors_wide<P>(patch.ku, patch.knots_u, patch.u, fu);
    fill_factors_wide<Q>(patch.kv, patch.knots_v, patch.v, fv);
    WideFactor wide[Q * (Q + 1) / 2];
    lay_out_wide(fv, wide);
    const __m256d degree_v = _mm256_set1_pd(static_cast<double>(Q));
    const __m256d gap_v = _mm256_set1_pd(patch.knots_v[patch.kv + 1] - patch.knots_v[patch.kv]);
    __m256d rows[P + 1], slopes[P + 1];
    WeightedPoints corner{patch.points, patch.weights, 1};
    MORVALDEN_UNROLL
    for (std::uint64_t l = 0; l <= P; ++l) {
        __m256d x[Q + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= Q; ++j) x[j] = wide_corner(corner, j);
        const std::size_t i = blend_levels_wide<Q, Q - 1>(x, wide);
        slopes[l] = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(x[Q], x[Q - 1]), degree_v), gap_v);
        rows[l] = _mm256_add_pd(_mm256_mul_pd(wide[i].alpha, x[Q]), _mm256_mul_pd(wide[i].beta, x[Q - 1]));
        corner.points += patch.row_stride;
        corner.weights += patch.row_stride;
    }
    std::size_t i = 0;
    MORVALDEN_UNROLL
    for (std::uint64_t r = 1; r < P; ++r) {
        MORVALDEN_UNROLL
        for (std::uint64_t j = P; j >= r; --j) {
            const __m256d alpha = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&fu[i].alpha));
            const __m256d beta = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&fu[i].beta));
            rows[j] = _mm256_add_pd(_mm256_mul_pd(alpha, rows[j]), _mm256_mul_pd(beta, rows[j - 1]));
            slopes[j] = _mm256_add_pd(_mm256_mul_pd(alpha, slopes[j]), _mm256_mul_pd(beta, slopes[j - 1]));
            ++i;
        }
    }
    const __m256d degree_u = _mm256_set1_pd(static_cast<double>(P));
    const __m256d gap_u = _mm256_set1_pd(patch.knots_u[patch.ku + 1] - patch.knots_u[patch.ku]);
    _mm256_storeu_pd(&out.du.x, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(rows[P], rows[P - 1]), degree_u), gap_u));
    const __m256d alpha = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&fu[i].alpha));
    const __m256d beta = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&fu[i].beta));
    _mm256_storeu_pd(&out.point.x, _mm256_add_pd(_mm256_mul_pd(alpha, rows[P]), _mm256_mul_pd(beta, rows[P - 1])));
    _mm256_storeu_pd(&out.dv.x, _mm256_add_pd(_mm256_mul_pd(alpha, slopes[P]), _mm256_mul_pd(beta, slopes[P - 1])));
}

// patch_with_derivatives_wide for degrees 1 to kMaxPatchDegree in both
// directions, by p and q from a table: one indirect call in place of two
// switches. Up to the degree the surfaces' by-rows pass takes: nets of
// degree 6 and 7 spill some registers, yet cost little more than half what
// the general row and reduction passes do.
constexpr std::uint64_t kMaxPatchDegree = 7;
using PatchKernel = void (*)(const NetPatch&, NetPointAndDerivatives&) noexcept;

template <std::size_t... I>
constexpr std::array<PatchKernel, sizeof...(I)> patch_kernels(std::index_sequence<I...>) noexcept
{
    return {&patch_with_derivatives_wide<I / kMaxPatchDegree + 1, I % kMaxPatchDegree + 1>...};
}
constexpr std::array<PatchKernel, kMaxPatchDegree * kMaxPatchDegree> kPatchKernels =
    patch_kernels(std::make_index_sequence<kMaxPatchDegree * kMaxPatchDegree>());

// The first derivative of the homogeneous curve of degree P whose control
// points are d, as de_boor_derivative takes it: each corner the difference
// times the degree over its gap (zero where the gap is), then the recurrence
// of degree P - 1 with the factors from the curve's second level on.
template <std::uint64_t P>
[[gnu::target("avx"), gnu::always_inline]] inline __m256d derivative_wide(const __m256d (&d)[P + 1], std::uint64_t k,
                                                                          std::span<const double> knots,
                                                                          const WideFactor* wide) noexcept
{
    const __m256d degree = _mm256_set1_pd(static_cast<double>(P));
    __m256d x[P];
    MORVALDEN_UNROLL
    for (std::uint64_t j = 0; j < P; ++j) {
        const double gap = knots[k + j + 1] - knots[k + j + 1 - P];
        x[j] = gap > kNurbsZero ? _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(d[j + 1], d[j]), degree), _mm256_set1_pd(gap))
                                : _mm256_setzero_pd();
    }
    if constexpr (P >= 2) blend_levels_wide<P - 1, P - 1>(x, wide + P);
    return x[P - 1];
}

// The point and both first derivatives of a patch as the plain pass over the
// net finds them, each in registers: the rows reduced along v give the point
// and the derivative along u, the columns reduced along u the derivative along
// v. The lanes get the operations of de_boor_factors, de_boor_apply_to_lines
// over the rows and over the columns, de_boor_reduce and de_boor_derivative
// in both directions, in the same order; a control point is loaded once per
// direction and no list goes through memory between them.
template <std::uint64_t P, std::uint64_t Q>
[[gnu::target("avx"), gnu::flatten]] void patch_with_net_derivatives_wide(const NetPatch& patch,
                                                                           NetPointAndDerivatives& out) noexcept
{
    BlendFactor fu[P * (P + 1) / 2], fv[Q * (Q + 1) / 2];
    fill_factors_wide<P>(patch.ku, patch.knots_u, patch.u, fu);
    fill_factors_wide<Q>(patch.kv, patch.knots_v, patch.v, fv);
    WideFactor wu[P * (P + 1) / 2], wv[Q * (Q + 1) / 2];
    lay_out_wide(fu, wu);
    lay_out_wide(fv, wv);
    __m256d rows[P + 1];
    WeightedPoints row{patch.points, patch.weights, 1};
    MORVALDEN_UNROLL
    for (std::uint64_t l = 0; l <= P; ++l) {
        __m256d x[Q + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= Q; ++j) x[j] = wide_corner(row, j);
        blend_levels_wide<Q, Q>(x, wv);
        rows[l] = x[Q];
        row.points += patch.row_stride;
        row.weights += patch.row_stride;
    }
    _mm256_storeu_pd(&out.du.x, derivative_wide<P>(rows, patch.ku, patch.knots_u, wu));
    blend_levels_wide<P, P>(rows, wu);
    _mm256_storeu_pd(&out.point.x, rows[P]);
    __m256d columns[Q + 1];
    WeightedPoints column{patch.points, patch.weights, patch.row_stride};
    MORVALDEN_UNROLL
    for (std::uint64_t c = 0; c <= Q; ++c) {
        __m256d x[P + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) x[j] = wide_corner(column, j);
        blend_levels_wide<P, P>(x, wu);
        columns[c] = x[P];
        ++column.points;
        ++column.weights;
    }
    _mm256_storeu_pd(&out.dv.x, derivative_wide<Q>(columns, patch.kv, patch.knots_v, wv));
}

template <std::size_t... I>
constexpr std::array<PatchKernel, sizeof...(I)> net_patch_kernels(std::index_sequence<I...>) noexcept
{
    return {&patch_with_net_derivatives_wide<I / kMaxPatchDegree + 1, I % kMaxPatchDegree + 1>...};
}
constexpr std::array<PatchKernel, kMaxPatchDegree * kMaxPatchDegree> kNetPatchKernels =
    net_patch_kernels(std::make_index_sequence<kMaxPatchDegree * kMaxPatchDegree>());

// The table's kernel for the patch's degrees, where the processor has one.
bool run_patch_kernel(const std::array<PatchKernel, kMaxPatchDegree * kMaxPatchDegree>& kernels, const NetPatch& patch,
                      NetPointAndDerivatives& out) noexcept
{
    if (!kWideBlends || patch.p - 1 >= kMaxPatchDegree || patch.q - 1 >= kMaxPatchDegree) return false;
    kernels[(patch.p - 1) * kMaxPatchDegree + (patch.q - 1)](patch, out);
    return true;
}

// de_boor_fixed_wide<P> over many lines of homogeneous points, each blend
// multiplying by laid-out factors from memory: each lane gets the same two
// products and sum, in the same order, as de_boor_fixed_wide.
template <std::uint64_t P>
[[gnu::target("avx")]] void reduce_lines_wide(std::span<const Vec4* const> lines, const WideBlendFactor* f,
                                              std::size_t stride, Vec4* out) noexcept
{
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Vec4* const d = lines[l];
        const WideBlendFactor* const g = f + l * stride;
        __m256d x[P + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) x[j] = _mm256_loadu_pd(&d[j].x);
        std::size_t i = 0;
        MORVALDEN_UNROLL
        for (std::uint64_t r = 1; r <= P; ++r) {
            MORVALDEN_UNROLL
            for (std::uint64_t j = P; j >= r; --j) {
                x[j] = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(g[i].alpha), x[j]),
                                     _mm256_mul_pd(_mm256_loadu_pd(g[i].beta), x[j - 1]));
                ++i;
            }
        }
        _mm256_storeu_pd(&out[l].x, x[P]);
    }
}

// Each factor's alpha pair and beta pair, which lie side by side, spread
// over the lanes in one load and two stores.
[[gnu::target("avx")]] void lay_out_wide_factors(std::span<const BlendFactor> factors, WideBlendFactor* out) noexcept
{
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const __m256d pairs = _mm256_loadu_pd(reinterpret_cast<const double*>(&factors[i]));
        _mm256_storeu_pd(out[i].alpha, _mm256_permute2f128_pd(pairs, pairs, 0x00));
        _mm256_storeu_pd(out[i].beta, _mm256_permute2f128_pd(pairs, pairs, 0x11));
    }
}

// reduce_lines_wide for the degrees 8 to 15, out of line; false above.
[[gnu::noinline]] bool reduce_lines_wide_high(std::uint64_t p, std::span<const Vec4* const> lines,
                                              const WideBlendFactor* f, std::size_t stride, Vec4* out) noexcept
{
    return by_high_degree(
        p,
        [&]<std::uint64_t P>() {
            reduce_lines_wide<P>(lines, f, stride, out);
            return true;
        },
        [] { return false; });
}
#endif

// A laid-out set back as the pairs it was laid out from.
void narrow_factors(const WideBlendFactor* wide, std::size_t count, BlendFactor* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = {DoublePair{wide[i].alpha[0], wide[i].alpha[1]}, DoublePair{wide[i].beta[0], wide[i].beta[1]}};
}

// de_boor_reduce_lines without the wide kernels: each line through the
// general loop, whose blends give the bits of every kernel, with a set
// turned back once for all the lines that share it. Not through
// de_boor_reduce, whose recurrence then no longer stays inline where it is.
void reduce_lines_narrow(std::span<const Vec4* const> lines, std::uint64_t p, const WideBlendFactor* factors,
                         std::size_t factor_stride, Vec4* out)
{
    const std::size_t count = static_cast<std::size_t>(p * (p + 1) / 2);
    std::vector<BlendFactor> narrow(count);
    HomogeneousBuffer d(p + 1);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l == 0 || factor_stride != 0) narrow_factors(factors + l * factor_stride, count, narrow.data());
        const Vec4* const line = lines[l];
        de_boor_buffer_levels(d, p, p, [line](std::uint64_t j) { return halves_of(line[j]); }, narrow.data());
        out[l] = d[p];
    }
}

}  // namespace

Vec4 de_boor_apply_to_points(const Vec3* points, const double* weights, std::uint64_t p,
                             std::span<const BlendFactor> factors)
{
    return de_boor_corners(p, WeightedPoints{points, weights, 1}, factors);
}

Vec4 de_boor_reduce(const Vec4* d, std::uint64_t p, std::span<const BlendFactor> factors)
{
    return de_boor_corners(p, [d](std::uint64_t j) { return halves_of(d[j]); }, factors);
}

void lay_out_blend_factors(std::span<const BlendFactor> factors, WideBlendFactor* out) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends) return lay_out_wide_factors(factors, out);
#endif
    for (std::size_t i = 0; i < factors.size(); ++i) {
        __builtin_memcpy(&out[i].alpha[0], &factors[i].alpha, sizeof(DoublePair));
        __builtin_memcpy(&out[i].alpha[2], &factors[i].alpha, sizeof(DoublePair));
        __builtin_memcpy(&out[i].beta[0], &factors[i].beta, sizeof(DoublePair));
        __builtin_memcpy(&out[i].beta[2], &factors[i].beta, sizeof(DoublePair));
    }
}

void de_boor_reduce_lines(std::span<const Vec4* const> lines, std::uint64_t p, const WideBlendFactor* factors,
                          std::size_t factor_stride, Vec4* out)
{
    if (lines.empty()) return;
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends) {
        const bool done = by_degree(
            p,
            [&]<std::uint64_t P>() {
                reduce_lines_wide<P>(lines, factors, factor_stride, out);
                return true;
            },
            [&] { return reduce_lines_wide_high(p, lines, factors, factor_stride, out); });
        if (done) return;
    }
#endif
    reduce_lines_narrow(lines, p, factors, factor_stride, out);
}

Vec4 de_boor_apply_to_strided_points(const Vec3* points, const double* weights, std::size_t stride, std::uint64_t p,
                                      std::span<const BlendFactor> factors)
{
    return de_boor_corners(p, WeightedPoints{points, weights, stride}, factors);
}

void de_boor_apply_to_lines(const Vec3* points, const double* weights, std::size_t stride, std::size_t line_stride,
                            std::uint64_t lines, std::uint64_t p, std::span<const BlendFactor> factors, Vec4* out)
{
    // A line alone blends with the factors as they stand, cheaper than laying them out.
    if (lines == 1) {
        *out = de_boor_apply_to_strided_points(points, weights, stride, p, factors);
        return;
    }
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends &&
        apply_to_lines_wide_any(p, WeightedPoints{points, weights, stride}, line_stride, lines, factors.data(), out)) {
        return;
    }
#endif
    for (std::uint64_t l = 0; l < lines; ++l) {
        out[l] = de_boor_apply_to_strided_points(points + l * line_stride, weights + l * line_stride, stride, p, factors);
    }
}

void de_boor_apply_to_lines_with_derivative(const Vec3* points, const double* weights, std::size_t line_stride,
                                            std::uint64_t lines, std::uint64_t p, std::uint64_t k,
                                            std::span<const double> knots, std::span<const BlendFactor> factors,
                                            Vec4* points_out, Vec4* derivatives_out)
{
    if (lines == 1) {
        const PointAndDerivative line = de_boor_apply_with_derivative(points, weights, p, k, knots, factors);
        *points_out = line.point;
        *derivatives_out = line.derivative;
        return;
    }
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends && apply_to_lines_with_derivative_wide_any(p, WeightedPoints{points, weights, 1}, line_stride, lines,
                                                               factors.data(), derivative_gap(k, knots), points_out,
                                                               derivatives_out)) {
        return;
    }
#endif
    for (std::uint64_t l = 0; l < lines; ++l) {
        const PointAndDerivative line =
            de_boor_apply_with_derivative(points + l * line_stride, weights + l * line_stride, p, k, knots, factors);
        points_out[l] = line.point;
        derivatives_out[l] = line.derivative;
    }
}

bool de_boor_patch_with_derivatives(const NetPatch& patch, NetPointAndDerivatives& out) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    // An empty span has no last level to take a derivative from.
    if (!(patch.knots_u[patch.ku + 1] - patch.knots_u[patch.ku] > kNurbsZero) ||
        !(patch.knots_v[patch.kv + 1] - patch.knots_v[patch.kv] > kNurbsZero)) {
        return false;
    }
    return run_patch_kernel(kPatchKernels, patch, out);
#else
    static_cast<void>(patch);
    static_cast<void>(out);
    return false;
#endif
}

bool de_boor_patch_with_net_derivatives(const NetPatch& patch, NetPointAndDerivatives& out) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    return run_patch_kernel(kNetPatchKernels, patch, out);
#else
    static_cast<void>(patch);
    static_cast<void>(out);
    return false;
#endif
}

namespace {

// Control point j of the derivative's recurrence, as de_boor_derivative and
// de_boor_derivative_points both take it; inline, as the kernels gather the
// corners of de_boor_derivative one by one.
[[gnu::always_inline]] inline Halves derivative_corner(const Vec4* points, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                         std::uint64_t j) noexcept
{
    const DoublePair degree = {static_cast<double>(p), static_cast<double>(p)};
    const double gap = knots[k + j + 1] - knots[k + j + 1 - p];
    if (!(gap > kNurbsZero)) return Halves{};
    const DoublePair g = {gap, gap};
    const Halves a = halves_of(points[j + 1]), b = halves_of(points[j]);
    return Halves{(a.lo - b.lo) * degree / g, (a.hi - b.hi) * degree / g};
}

}  // namespace

Vec4 de_boor_derivative(const Vec4* points, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                        std::span<const BlendFactor> factors)
{
    const auto corner = [=](std::uint64_t j) { return derivative_corner(points, p, k, knots, j); };
    return de_boor_corners(p - 1, corner, factors);
}

void de_boor_derivative_points(const Vec4* points, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                               Vec4* out) noexcept
{
    for (std::uint64_t j = 0; j < p; ++j) {
        const Halves h = derivative_corner(points, p, k, knots, j);
        out[j] = joined(h.lo, h.hi);
    }
}

PointAndDerivative de_boor_apply_with_derivative(const Vec3* points, const double* weights, std::uint64_t p,
                                                 std::uint64_t k, std::span<const double> knots,
                                                 std::span<const BlendFactor> factors)
{
    return de_boor_corners_with_derivative<false>(p, k, knots, WeightedPoints{points, weights, 1}, factors);
}

PointAndDerivative de_boor_reduce_with_derivative(const Vec4* d, std::uint64_t p, std::uint64_t k,
                                                  std::span<const double> knots, std::span<const BlendFactor> factors)
{
    return de_boor_corners_with_derivative<false>(p, k, knots, [d](std::uint64_t j) { return halves_of(d[j]); },
                                                  factors);
}

PointAndDerivative de_boor_reduce_with_curve_derivative(const Vec4* d, std::uint64_t p, std::uint64_t k,
                                                        std::span<const double> knots,
                                                        std::span<const BlendFactor> factors)
{
    return de_boor_corners_with_derivative<true>(p, k, knots, [d](std::uint64_t j) { return halves_of(d[j]); },
                                                 factors);
}

Vec4 de_boor_curve_point(const Vec3* points, const double* weights, Vec3 origin, std::uint64_t p, std::uint64_t k,
                         std::span<const double> knots, double t)
{
    const auto at = [&]<class Corner>(Corner corner) {
        const auto fixed = [&]<std::uint64_t P>() {
            std::array<BlendFactor, P*(P + 1) / 2> f;
            fill_factors_best<P>(k, knots, t, f.data());
            return de_boor_fixed_best<P>(corner, f.data());
        };
        return by_degree(p, fixed, [&] { return de_boor_high_curve_point(points, weights, origin, p, k, knots, t); });
    };
    // Moved by an origin of +0 a coordinate keeps its bits (x - +0 is x, -0
    // and NaN included): the points then go in as a net's rows do, without
    // the shift and the two halves it is made in, which cost a curve's point
    // more than a third of its blends.
    const auto positive_zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
    if (positive_zero(origin.x) && positive_zero(origin.y) && positive_zero(origin.z)) {
        if (const CurvePointKernel kernel = curve_point_kernel(p)) return kernel(points, weights, knots.data(), k, t);
        return at(WeightedPoints{points, weights, 1});
    }
    return at([&](std::uint64_t j) { return weighted_halves(points[j] - origin, weights[j]); });
}

CurvePointKernel curve_point_kernel(std::uint64_t p) noexcept
{
#if defined(MORVALDEN_WIDE_BLENDS)
    if (kWideBlends) {
        switch (p) {
        case 1: return &curve_point_wide<1>;
        case 2: return &curve_point_wide<2>;
        case 3: return &curve_point_wide<3>;
        case 4: return &curve_point_wide<4>;
        case 5: return &curve_point_wide<5>;
        case 6: return &curve_point_wide<6>;
        case 7: return &curve_point_wide<7>;
        default: break;
        }
    }
#else
    (void)p;
#endif
    return nullptr;
}

std::vector<double> expand_knot_multiplicities(std::span<const double> values, std::span<const std::uint64_t> multiplicities)
{
    const std::size_t count = values.size() < multiplicities.size() ? values.size() : multiplicities.size();
    // Sized once and filled in place: an insert per knot would grow the list
    // again and again. A total past what a list can hold saturates, and the
    // list then fails to be made as the inserts would have failed.
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t m = multiplicities[i];
        total = m > SIZE_MAX - total ? SIZE_MAX : total + static_cast<std::size_t>(m);
    }
    std::vector<double> knots(total);
    double* out = knots.data();
    for (std::size_t i = 0; i < count; ++i) out = std::fill_n(out, static_cast<std::size_t>(multiplicities[i]), values[i]);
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
    const auto fixed = [&]<std::uint64_t P>() {
        std::array<BlendFactor, P*(P + 1) / 2> f;
        fill_factors_best<P>(k, knots, t, f.data());
        DoublePair lo[P + 1], hi[P + 1];
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) {
            const Halves h = halves_of(d[j]);
            lo[j] = h.lo;
            hi[j] = h.hi;
        }
        reduce_half<P>(lo, f.data());
        reduce_half<P>(hi, f.data());
        MORVALDEN_UNROLL
        for (std::uint64_t j = 0; j <= P; ++j) d[j] = joined(lo[j], hi[j]);
    };
    by_degree(p, fixed, [&] { de_boor_high_in_place(d.data(), p, k, knots, t); });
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

void de_boor_factors(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                     std::span<BlendFactor> factors) noexcept
{
    by_degree(
        p, [&]<std::uint64_t P>() { fill_factors_best<P>(k, knots, t, factors.data()); },
        [&] { de_boor_high_factors(p, k, knots, t, factors.data()); });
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

bool knots_finite_and_ordered(std::span<const double> knots) noexcept
{
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (!std::isfinite(knots[i])) return false;
        if (i > 0 && !(knots[i - 1] <= knots[i])) return false;
    }
    return true;
}

}  // namespace morvalden
