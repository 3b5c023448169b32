#pragma once
// Arithmetic on one periodic coordinate, shared by the seam and pole code: a
// period is usable only when it is finite and above 0; the remainder is the
// C library's truncated remainder moved into [0, |P|); a coordinate m picks u
// (0) or v (1) of a parameter point.

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/vec.h"

namespace morvalden {

constexpr bool usable_period(double period) noexcept
{
    return period > 0.0 && period <= std::numeric_limits<double>::max();
}

// x mod P in [0, |P|): the truncated remainder, plus |P| when negative.
inline double periodic_remainder(double x, double period) noexcept
{
    const double r = std::fmod(x, period);
    return r < 0.0 ? r + std::fabs(period) : r;
}

// How far x lies from s around the period: min(d, P - d), d = rem(x - s, P).
inline double periodic_distance(double x, double s, double period) noexcept
{
    const double d = periodic_remainder(x - s, period);
    return d < period - d ? d : period - d;
}

// lo + rem(x - lo, P): x brought into [lo, lo + P).
inline double wrap_from(double x, double lo, double period) noexcept { return lo + periodic_remainder(x - lo, period); }

inline double& coordinate(Vec2& p, std::size_t m) noexcept { return m == 0 ? p.x : p.y; }
inline double coordinate(const Vec2& p, std::size_t m) noexcept { return m == 0 ? p.x : p.y; }

}  // namespace morvalden
