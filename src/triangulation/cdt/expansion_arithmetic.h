#pragma once
// Exact arithmetic on floating-point expansions: a value held as a sum of doubles
// of increasing magnitude that do not overlap, so that sums and products of
// doubles are represented without rounding error. Correct only with IEEE double
// rounding to nearest and no fused multiply-add (the build sets
// -ffp-contract=off; x86-64 uses SSE2, never x87).
//
// Expansions are ordered from the smallest component to the largest; zero
// components are dropped by every routine here except the fixed-size two-term
// differences.

#include <cstddef>

namespace morvalden::expansion {

// 2^27 + 1: splits a 53-bit significand into two halves of at most 26 bits.
inline constexpr double kSplitter = 134217729.0;

// x + y == a + b exactly, x the rounded sum.
inline void two_sum(double a, double b, double& x, double& y) noexcept
{
    x = a + b;
    const double b_virtual = x - a;
    const double a_virtual = x - b_virtual;
    y = (a - a_virtual) + (b - b_virtual);
}

// As two_sum, for |a| >= |b| (or a == 0).
inline void fast_two_sum(double a, double b, double& x, double& y) noexcept
{
    x = a + b;
    y = b - (x - a);
}

// The rounding error of x = a - b.
inline double two_diff_tail(double a, double b, double x) noexcept
{
    const double b_virtual = a - x;
    const double a_virtual = x + b_virtual;
    return (a - a_virtual) + (b_virtual - b);
}

inline void two_diff(double a, double b, double& x, double& y) noexcept
{
    x = a - b;
    y = two_diff_tail(a, b, x);
}

inline void split(double a, double& hi, double& lo) noexcept
{
    const double c = kSplitter * a;
    const double big = c - a;
    hi = c - big;
    lo = a - hi;
}

// x + y == a * b exactly, with b already split.
inline void two_product_presplit(double a, double b, double b_hi, double b_lo, double& x, double& y) noexcept
{
    x = a * b;
    double a_hi, a_lo;
    split(a, a_hi, a_lo);
    const double err1 = x - a_hi * b_hi;
    const double err2 = err1 - a_lo * b_hi;
    const double err3 = err2 - a_hi * b_lo;
    y = a_lo * b_lo - err3;
}

inline void two_product(double a, double b, double& x, double& y) noexcept
{
    double b_hi, b_lo;
    split(b, b_hi, b_lo);
    two_product_presplit(a, b, b_hi, b_lo, x, y);
}

// (a1 + a0) - (b1 + b0) as four components h[0..3], smallest first (some may be 0).
inline void two_two_diff(double a1, double a0, double b1, double b0, double h[4]) noexcept
{
    double i, j, k, zero;
    // (a1 + a0) - b0
    two_diff(a0, b0, i, h[0]);
    two_sum(a1, i, j, zero);
    // (j + zero + h[0]) - b1
    two_diff(zero, b1, i, h[1]);
    two_sum(j, i, h[3], k);
    h[2] = k;
}

// h = e + f. h needs room for elen + flen components; returns the length of h.
std::size_t sum(std::size_t elen, const double* e, std::size_t flen, const double* f, double* h) noexcept;

// h = e * b. h needs room for 2 * elen components; returns the length of h.
std::size_t scale(std::size_t elen, const double* e, double b, double* h) noexcept;

// The sum of the components, an approximation of the value.
inline double estimate(std::size_t elen, const double* e) noexcept
{
    double q = 0.0;
    for (std::size_t i = 0; i < elen; ++i) q += e[i];
    return q;
}

}  // namespace morvalden::expansion
