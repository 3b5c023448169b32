#pragma once
// Plain decimals of the .brep text read quickly and exactly: digits with an
// optional point (and, by the general reader, an optional exponent) turned
// into the one double the standard library's reader gives for them. Each
// reader either gives that double or declines; a caller that is declined
// reads the word the checked way. Only the token cursor uses these.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvalden::brep_decimals {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kTensUpTo8[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The value of eight digits whose byte values less '0' are `values`, the
// first digit in the lowest byte (leading zero digits may stand for missing
// ones): neighbours join into pairs, pairs into fours, fours into eight in
// three multiply-adds.
[[gnu::always_inline]] inline std::uint64_t fold_eight_digits(std::uint64_t v) noexcept
{
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

// Appends the decimal digits from p on to w (which may wrap: callers refuse
// more than 19 digits) and returns the end of the run. Eight bytes at a time
// where eight are there to load: their values less '0' (an exclusive or, so
// no borrow crosses bytes), the run of digits at their front found in one
// test, and its digits moved to the top of the word, below them zeros, which
// are leading zeros of the number.
[[gnu::always_inline]] inline const char* append_digits(const char* p, const char* end, std::uint64_t& w) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kZeros = 0x3030303030303030;
        constexpr std::uint64_t kHigh = 0x8080808080808080;
        while (end - p >= 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, p, sizeof chunk);
            const std::uint64_t values = chunk ^ kZeros;
            // A byte's value from 10 up sets its high bit, itself or plus
            // 0x76; a carry out of such a byte only marks bytes after it.
            const std::uint64_t others = (values | (values + 0x7676767676767676)) & kHigh;
            const int run = others == 0 ? 8 : std::countr_zero(others) / 8;
            if (run == 0) return p;
            w = w * kTensUpTo8[run] + fold_eight_digits(values << (8 * (8 - run)));
            p += run;
            if (run < 8) return p;
        }
    }
    for (; p < end && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    return p;
}

// w times 10^exponent as a double, for w > 0 below 2^64 and |exponent| <= 54.
// w and the powers up to 10^27 are exact in the x87 extended format (64-bit
// significand). Up to 10^27 one extended product or quotient rounds the exact
// value once; past it two do (by 10^27, then by the rest), which leaves the
// extended result less than two of its units from the exact value. Rounding
// that to double gives the correctly rounded double, which the library's
// reader gives too, unless a midpoint between two doubles lies within that
// reach of the extended result (the exact value may then lie on either side):
// false for those, and everywhere the extended format lacks its 64-bit
// significand. No double is rounded from below 10^-54 or above 10^73 here.
[[gnu::always_inline]] inline bool round_decimal(std::uint64_t w, std::ptrdiff_t exponent, double& value) noexcept
{
    if constexpr (std::numeric_limits<long double>::digits != 64 || sizeof(long double) < 10) {
        return false;
    } else {
        static constexpr long double kPowers[28] = {
            1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
            1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
        constexpr std::ptrdiff_t kExact = 27;
        if (exponent < -2 * kExact || exponent > 2 * kExact) return false;
        const std::ptrdiff_t magnitude = exponent < 0 ? -exponent : exponent;
        long double scaled = static_cast<long double>(w);
        // Units of the extended result that may lie between it and the exact value.
        std::uint64_t reach = 0;
        if (magnitude <= kExact) {
            scaled = exponent < 0 ? scaled / kPowers[magnitude] : scaled * kPowers[magnitude];
        } else {
            scaled = exponent < 0 ? scaled / kPowers[kExact] : scaled * kPowers[kExact];
            scaled = exponent < 0 ? scaled / kPowers[magnitude - kExact] : scaled * kPowers[magnitude - kExact];
            reach = 3;
        }
        std::uint64_t significand = 0;
        std::memcpy(&significand, &scaled, sizeof significand);
        // The 11 bits below a double's 53 stand at 0x400 on a midpoint.
        const std::uint64_t below = significand & 0x7FF;
        if (below + reach >= 0x400 && below <= 0x400 + reach) return false;
        value = static_cast<double>(scaled);
        return true;
    }
}

// Most reals of a file are plain decimals of up to 17 significant digits:
// their value is the digits w (below 2^64) times 10^e, rounded as above.
// Such numbers are read here, every other form is left to the library. False
// when not taken; never a different value.
//
// The decimal is read from p on and ends where its grammar does (at `stop`,
// no further than end): what follows is the caller's to judge.
[[gnu::always_inline]] inline bool read_plain_decimal_prefix(const char* p, const char* const end, double& value,
                                                             const char*& stop) noexcept
{
    if constexpr (std::numeric_limits<long double>::digits != 64 || sizeof(long double) < 10) {
        return false;
    } else {
        // Leading zeros carry no digit; past 19 digits w may wrap, and the
        // count refuses it below.
        const auto digit_at = [end](const char* q) { return q < end && is_digit(*q); };
        std::uint64_t w = 0;
        std::ptrdiff_t digits = 0;
        std::ptrdiff_t exponent = 0;
        const char* const first = p;
        while (digit_at(p) && *p == '0') ++p;
        const char* const integer = p;
        p = append_digits(p, end, w);
        digits = p - integer;
        bool any = p != first;
        if (p < end && *p == '.') {
            ++p;
            const char* const fraction = p;
            if (digits == 0) {
                while (digit_at(p) && *p == '0') ++p;
            }
            const char* const significant = p;
            p = append_digits(p, end, w);
            digits += p - significant;
            exponent -= p - fraction;
            any = any || p != fraction;
        }
        if (!any || digits > 19) return false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negative = false;
            if (p < end && (*p == '+' || *p == '-')) {
                negative = *p == '-';
                ++p;
            }
            // One to four digits.
            const char* const written_from = p;
            std::ptrdiff_t written = 0;
            for (; digit_at(p) && p - written_from < 5; ++p) written = written * 10 + (*p - '0');
            if (p == written_from || p - written_from > 4) return false;
            exponent += negative ? -written : written;
        }
        stop = p;
        if (w == 0) {
            value = 0.0;
            return true;
        }
        return round_decimal(w, exponent, value);
    }
}

#if defined(__SSE2__)

// Bytes that must be readable from the start of a word for read_short_decimal,
// and before the end of its digits.
inline constexpr std::ptrdiff_t kShortDecimalWindow = 40;
inline constexpr std::ptrdiff_t kShortDecimalBehind = 32;

// The common words of a file, digits with at most one point and no exponent,
// at most 31 bytes long, read by masks over their bytes instead of byte by
// byte: what read_plain_decimal_prefix gives for the same digits, or false
// (for every other word, for more than 19 significant digits, and where the
// rounding above declines). `stop` is the byte after the digits, whatever it
// is. kShortDecimalWindow bytes from p on must be readable, and `before`
// bytes before p; the digits are not read unless their last
// kShortDecimalBehind bytes are.
[[gnu::always_inline]] inline bool read_short_decimal(const char* p, std::size_t before, double& value,
                                                      const char*& stop) noexcept
{
    if constexpr (std::endian::native != std::endian::little ||
                  std::numeric_limits<long double>::digits != 64 || sizeof(long double) < 10) {
        return false;
    } else {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        // Bytes from 0x80 up compare as negative, below '0'.
        const __m128i below = _mm_set1_epi8('0' - 1);
        const __m128i above = _mm_set1_epi8('9' + 1);
        const auto mask = [](__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); };
        const auto digit_bytes = [&](__m128i x) { return _mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above)); };
        const std::uint32_t digits = mask(digit_bytes(low)) | mask(digit_bytes(high)) << 16;
        if (digits == ~0u) return false;
        const int point = std::countr_zero(~digits);
        int length = point;
        bool has_point = false;
        if (p[point] == '.') {
            const std::uint32_t run = digits | 1u << point;
            if (run == ~0u) return false;
            length = std::countr_zero(~run);
            has_point = true;
        }
        if (length - (has_point ? 1 : 0) == 0) return false;
        // The first digit that is no zero: leading zeros carry nothing.
        const __m128i zero_char = _mm_set1_epi8('0');
        const std::uint32_t zeros = mask(_mm_cmpeq_epi8(low, zero_char)) | mask(_mm_cmpeq_epi8(high, zero_char)) << 16;
        const std::uint32_t nonzero = digits & ~zeros & ((1u << length) - 1);
        stop = p + length;
        if (nonzero == 0) {
            value = 0.0;
            return true;
        }
        const int first = std::countr_zero(nonzero);
        const bool point_inside = has_point && first < point;
        const int significant = length - first - (point_inside ? 1 : 0);
        if (significant > 19 || before + static_cast<std::size_t>(length) < static_cast<std::size_t>(kShortDecimalBehind))
            return false;

        // The 32 bytes that end with the digits, as digit values: the point
        // is taken out by moving the digits before it one place on, and
        // every place before the first significant digit is cleared. A
        // window of 32 places reads 32 - 8 = 24 digits, enough for 19.
        // kFrom + s, read as 16 bytes, is all ones from place 32 - s on.
        alignas(16) static constexpr unsigned char kFrom[64] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const auto ones_from = [](int s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFrom + s)); };
        const char* const end = p + length;
        __m128i front = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 32)), zero_char);
        __m128i back = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), zero_char);
        if (point_inside) {
            // The point stands at place 32 - after; the places above it keep their bytes.
            const int after = length - point;
            const __m128i keep_front = ones_from(after - 1);
            const __m128i keep_back = ones_from(after + 15);
            const __m128i moved_front = _mm_slli_si128(front, 1);
            const __m128i moved_back = _mm_or_si128(_mm_slli_si128(back, 1), _mm_srli_si128(front, 15));
            front = _mm_or_si128(_mm_and_si128(keep_front, front), _mm_andnot_si128(keep_front, moved_front));
            back = _mm_or_si128(_mm_and_si128(keep_back, back), _mm_andnot_si128(keep_back, moved_back));
        }
        front = _mm_and_si128(front, ones_from(significant));
        back = _mm_and_si128(back, ones_from(significant + 16));
        // Places 8 to 31 join into pairs, fours and eights by multiply-adds
        // of 16-bit lanes (the earlier place of each pair times 10, 100,
        // 10000); places 0 to 7 hold no digit.
        const __m128i none = _mm_setzero_si128();
        const __m128i by_ten = _mm_set1_epi32(0x0001000A);
        const __m128i by_hundred = _mm_set1_epi32(0x00010064);
        const __m128i by_ten_thousand = _mm_set1_epi32(0x00012710);
        const __m128i pairs_front = _mm_madd_epi16(_mm_unpackhi_epi8(front, none), by_ten);
        const __m128i pairs_middle = _mm_madd_epi16(_mm_unpacklo_epi8(back, none), by_ten);
        const __m128i pairs_back = _mm_madd_epi16(_mm_unpackhi_epi8(back, none), by_ten);
        const __m128i fours_front = _mm_madd_epi16(_mm_packs_epi32(pairs_front, pairs_middle), by_hundred);
        const __m128i fours_back = _mm_madd_epi16(_mm_packs_epi32(pairs_back, pairs_back), by_hundred);
        const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours_front, fours_back), by_ten_thousand);
        alignas(16) std::uint32_t groups[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(groups), eights);
        const std::uint64_t w = (std::uint64_t{groups[0]} * 100000000 + groups[1]) * 100000000 + groups[2];
        return round_decimal(w, has_point ? -(length - point - 1) : 0, value);
    }
}

#endif

}  // namespace morvalden::brep_decimals
