#pragma once
// Numeric guards shared by every component: saturating float-to-integer
// conversion, the total order of doubles, and the NaN-aware minimum and maximum
// in the flavours the geometry code needs.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace morvalden {

// Converts a double to an integer type, truncating toward zero, saturating at the
// type's range and turning NaN into 0. Every float-to-int conversion goes through here.
template <class Int>
constexpr Int saturating_cast(double value) noexcept
{
    static_assert(std::is_integral_v<Int>);
    if (value != value) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // The largest power of two above max: max itself does not convert exactly.
    constexpr double hi_exclusive = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (value <= lo) return std::numeric_limits<Int>::min();
    if (value >= hi_exclusive) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// saturating_cast clamped to [lo, hi], for grid cells and other small
// ranges: the value is clamped in double first, and the one conversion left
// is of a value known to be in range, where the saturating cast tests NaN and
// both ends of the type's range before it and the clamp takes two more tests
// after. lo and hi convert to double exactly (32 bits at most), so the result
// is that of clamping the saturating cast, except that NaN gives lo (the same
// when lo >= 0).
template <class Int>
constexpr Int clamped_cast(double value, Int lo, Int hi) noexcept
{
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4);
    const auto low = static_cast<double>(lo), high = static_cast<double>(hi);
    const double clamped = value > low ? (value < high ? value : high) : low;  // NaN fails the first test
    return static_cast<Int>(clamped);
}

// Rounds halves away from zero, for a value the caller knows lies strictly
// within 2^63 either way (never NaN): the truncation is exact there, and so is
// value - trunc(value), the fractional part.
inline std::int64_t round_within_int64(double value) noexcept
{
    const auto whole = static_cast<std::int64_t>(value);
    const double fraction = value - static_cast<double>(whole);
    return fraction >= 0.5 ? whole + 1 : (fraction <= -0.5 ? whole - 1 : whole);
}

// round (halves away from zero), then saturating_cast.
template <class Int>
inline Int saturating_round(double value) noexcept
{
    if constexpr (std::is_same_v<Int, std::int64_t>) {
        // The grid keys of the weld and merge passes round millions of values:
        // without SSE4.1 std::round is a library call.
        if (value != value) return 0;
        if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
        if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
        return round_within_int64(value);
    } else {
        return saturating_cast<Int>(std::round(value));
    }
}

// floor, then saturating_cast.
template <class Int>
inline Int saturating_floor(double value) noexcept
{
    if constexpr (std::is_same_v<Int, std::int64_t>) {
        // Grid cells key every boundary point by floors: as with
        // saturating_round, std::floor is a library call without SSE4.1. Below
        // 2^63 the truncation is exact; it lies above a negative value that is
        // not whole (less than 2^52 in size), and then the floor is one lower.
        if (value != value) return 0;
        if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
        if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
        const auto whole = static_cast<std::int64_t>(value);
        return static_cast<double>(whole) > value ? whole - 1 : whole;
    } else {
        return saturating_cast<Int>(std::floor(value));
    }
}

// Adds with saturation at the ends of the signed 64-bit range.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

// Key whose unsigned order is the total order of doubles: -inf < ... < -0 < +0 <
// ... < +inf < NaN. Every NaN, whatever its sign and payload, sorts last and
// equal to every other NaN.
constexpr std::uint64_t total_order_key(double value) noexcept
{
    if (value != value) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) ? ~bits : (bits | sign);
}

// Strict weak order for sorting doubles that may hold NaN.
constexpr bool total_order_less(double a, double b) noexcept
{
    return total_order_key(a) < total_order_key(b);
}

// NaN is ignored: the other operand wins (NaN only when both are NaN). Between
// equal operands (+0 and -0) the second wins, as with the C library's fmin and
// fmax on x86-64; written out, so that box passes inline them.
constexpr double min_ignore_nan(double a, double b) noexcept { return (a < b || b != b) ? a : b; }
constexpr double max_ignore_nan(double a, double b) noexcept { return (a > b || b != b) ? a : b; }

// The same bits: tells -0 from 0 and matches a NaN with itself, as a cache
// keyed on exact values must.
constexpr bool same_bits(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A comparison with NaN is false, so the first operand is kept.
constexpr double min_first_on_nan(double a, double b) noexcept { return b < a ? b : a; }
constexpr double max_first_on_nan(double a, double b) noexcept { return a < b ? b : a; }

// NaN in either operand gives NaN.
inline double min_propagate_nan(double a, double b) noexcept
{
    if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
    return b < a ? b : a;
}
inline double max_propagate_nan(double a, double b) noexcept
{
    if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
    return a < b ? b : a;
}

// Clamps into [lo, hi]; callers guarantee lo <= hi.
constexpr double clamp_value(double value, double lo, double hi) noexcept
{
    return value < lo ? lo : (hi < value ? hi : value);
}

}  // namespace morvalden
