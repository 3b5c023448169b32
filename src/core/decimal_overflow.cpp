/*
 * Chooses between infinity and zero in one left-to-right scan that only counts places and never
 * computes the number itself.
 */
#include "core/decimal_overflow.h"

#include <cstdint>
#include <limits>

namespace morvalden {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

double out_of_range_decimal(std::string_view text, bool negative) noexcept
{
    // Counts stop at a billion: far past any double's decimal range, far
    // below any overflow of the sums.
    constexpr std::int64_t kCap = 1'000'000'000;
    std::int64_t magnitude = 0;
    std::int64_t leading_fraction_zeros = 0;
    bool seen_nonzero = false;
    std::size_t i = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (text[i] != '0') seen_nonzero = true;
        if (seen_nonzero && magnitude < kCap) ++magnitude;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            // Digits after the first nonzero one cannot move the leading digit, yet the loop walks
            // on so that i ends at the exponent mark.
            if (seen_nonzero) continue;
            if (text[i] != '0') seen_nonzero = true;
            else if (leading_fraction_zeros < kCap) ++leading_fraction_zeros;
        }
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // The cap is tested before the multiplication, so the largest value reached is
            // 9,999,999,999, which 64 bits hold.
            if (exponent < kCap) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    // Decimal position of the leading digit: above zero means at least 1.
    const std::int64_t position = (magnitude > 0 ? magnitude : -leading_fraction_zeros) + exponent;
    // "12e400" has position 2 + 400 and gives infinity; "0.001e-400" has -2 - 400 and gives zero.
    const double value = position > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

}  // namespace morvalden
