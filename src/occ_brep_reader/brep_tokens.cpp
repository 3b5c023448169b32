/*
 * Cuts a text into words at white space and turns them into numbers through a cursor that keeps
 * its position and line. Reads come in two tiers: a fast one parses digits where they stand and
 * gives up without moving when a word is unusual, and a checked one cuts the whole word, parses it
 * strictly and throws with its line and text. A fast path therefore never reports a fault itself;
 * it has to leave the cursor at the start of the refused word. Block reads alternate the two,
 * taking a run quickly and then one word the checked way.
 */
#include "occ_brep_reader/brep_tokens.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/number_text.h"
#include "occ_brep_reader/brep_decimals.h"

namespace morvalden {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char lower_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// lower_word has to be in lower case already; only `text` is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) noexcept
{
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower_ascii(text[i]) != lower_word[i]) return false;
    }
    return true;
}

bool all_digits(std::string_view text) noexcept
{
    // An empty run counts as no digits, which is what refuses a lone sign, or an exponent without
    // digits as in `1e+`.
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

std::string quoted_message(std::uint64_t line, std::string_view token, std::string_view middle, std::string_view what)
{
    std::string m = "line ";
    append_number(m, line);
    m += ": `";
    m += token;
    m += "` ";
    m += middle;
    m += what;
    return m;
}

// A decimal mantissa (digits on at least one side of an optional point) and an
// optional exponent. Returns the decimal exponent of the leading non-zero digit
// (for telling overflow from underflow), or false when the grammar fails.
bool check_decimal(std::string_view text, std::int64_t& magnitude, bool& all_zero) noexcept
{
    std::size_t i = 0;
    std::int64_t int_digits = 0, leading_frac_zeros = 0;
    bool seen_nonzero = false, in_fraction = false;
    std::size_t mantissa_digits = 0;
    std::int64_t significant_int = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            ++mantissa_digits;
            if (!in_fraction) {
                ++int_digits;
                if (seen_nonzero || c != '0') {
                    seen_nonzero = true;
                    ++significant_int;
                }
            } else if (!seen_nonzero) {
                if (c == '0') {
                    ++leading_frac_zeros;
                } else {
                    seen_nonzero = true;
                }
            }
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else {
            break;
        }
    }
    (void)int_digits;
    // Refuses words without a mantissa digit, such as `.` or `e5`.
    if (mantissa_digits == 0) return false;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        const std::string_view digits = text.substr(i);
        if (!all_digits(digits)) return false;
        for (char c : digits) {
            // Stops growing once past 10^8, so an exponent of any length stays within 64 bits
            // while keeping its sign and its vast size.
            if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    all_zero = !seen_nonzero;
    // `123.4e2` gives 3 + 2 = 5 and `0.001` gives -2. Only the sign is used by parse_brep_real, to
    // choose between infinity and zero.
    magnitude = exponent + (significant_int > 0 ? significant_int : -leading_frac_zeros);
    return true;
}

// The whole of body as a plain decimal.
bool read_plain_decimal(std::string_view body, double& value) noexcept
{
    const char* stop = nullptr;
    double parsed = 0.0;
    if (!brep_decimals::read_plain_decimal_prefix(body.data(), body.data() + body.size(), parsed, stop)) return false;
    // The prefix reader may stop early, as at the x of `1.5x`; only a word taken whole counts. On
    // failure `value` is left alone.
    if (stop != body.data() + body.size()) return false;
    value = parsed;
    return true;
}

// The end of the token that starts at i: the first white space byte from i
// on, or n. Eight bytes at a time while none of them lies below '!', as
// every white space byte does; the lowest byte that does (a borrow only
// marks bytes above a marked one) is where the byte-wise test resumes.
std::size_t token_end(const char* data, std::size_t i, std::size_t n) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHigh = 0x8080808080808080;
        while (n - i >= 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, data + i, sizeof chunk);
            // Subtracting 0x21 from each byte sets the high bit of those below '!'. Masking with
            // ~chunk drops bytes of 0x80 and above, so such bytes stay part of the word.
            const std::uint64_t below = (chunk - kOnes * 0x21) & ~chunk & kHigh;
            if (below == 0) {
                i += 8;
                continue;
            }
            // In little-endian order the lowest marked byte is the first in the text. For `12
            // 34567` the mark sits at bit 23, and 23 / 8 = 2 is the offset of the space.
            i += static_cast<std::size_t>(std::countr_zero(below)) / 8;
            if (is_brep_space(data[i])) return i;
            // A control byte that is below '!' but no white space belongs to the word, so the
            // search goes on behind it.
            ++i;
        }
    }
    while (i < n && !is_brep_space(data[i])) ++i;
    return i;
}

// Up to 18 digits cannot pass 10^18 - 1, far inside 64 bits.
constexpr std::size_t kSafeDigits = 18;

}  // namespace

void fail_brep(std::string message)
{
    throw BrepParseError(message);
}

void fail_brep_at(std::uint64_t line, std::string_view message)
{
    std::string m = "line ";
    append_number(m, line);
    m += ": ";
    m += message;
    throw BrepParseError(m);
}

// Shared by read_count and the mesh reader's node counts, so that a negative count reads the same
// in both.
void fail_not_a_count(std::uint64_t line, std::int64_t value, std::string_view what)
{
    std::string m;
    append_number(m, value);
    m += " is not a count, reading ";
    m += what;
    fail_brep_at(line, m);
}

// Takes at most one sign and then digits only, leading zeros included. Whenever it returns false,
// `value` is unchanged.
bool parse_brep_integer(std::string_view text, std::int64_t& value) noexcept
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    std::uint64_t magnitude = 0;
    if (digits.size() <= kSafeDigits) {
        for (const char c : digits) {
            if (!is_digit(c)) return false;
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
        value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }
    if (!all_digits(digits)) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further than the positive: -9223372036854775808 is
        // accepted and 9223372036854775808 is not. That lowest value is returned directly, because
        // its magnitude has no signed form to negate.
        if (magnitude > max_positive + 1) return false;
        value = magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > max_positive) return false;
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// A plus sign is allowed and a minus sign is not, so `-0` fails too. Values past 64 bits fail
// through from_chars.
bool parse_brep_unsigned(std::string_view text, std::uint64_t& value) noexcept
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!all_digits(digits)) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc{} && end == digits.data() + digits.size();
}

// Tries plain decimals first, then the words for infinity and not-a-number, then decimals out of
// range. The sign is taken off once at the start, so a second one, as in `--5`, fails in
// check_decimal. Infinity and NaN come back as values, not as failures.
bool parse_brep_real(std::string_view text, double& value) noexcept
{
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The common case: a plain decimal, which the library reads by the same
    // grammar when it starts with a digit or point and is taken whole. Out of
    // range and everything else go the checked way below.
    if (!body.empty() && (is_digit(body.front()) || body.front() == '.')) {
        double parsed = 0.0;
        if (read_plain_decimal(body, parsed)) {
            value = negative ? -parsed : parsed;
            return true;
        }
        const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), parsed, std::chars_format::general);
        if (ec == std::errc{} && end == body.data() + body.size()) {
            value = negative ? -parsed : parsed;
            return true;
        }
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equals_ignoring_case(body, "nan")) {
        value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::int64_t magnitude = 0;
    bool all_zero = true;
    if (!check_decimal(body, magnitude, all_zero)) return false;
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), parsed, std::chars_format::general);
    // from_chars leaves `parsed` untouched when out of range, so the side is told by magnitude:
    // `1e400` gives 401 and becomes infinity, `1e-400` gives -399 and becomes 0. The sign is put
    // back afterwards, so `-1e-400` is a negative zero.
    if (ec == std::errc::result_out_of_range) {
        parsed = (!all_zero && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != body.data() + body.size()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

// Case matters here. Each name is two characters long, and read_glued_index relies on that when it
// cuts the ending off.
bool is_brep_continuity(std::string_view text) noexcept
{
    return text == "C0" || text == "C1" || text == "C2" || text == "C3" || text == "CN" || text == "G1" ||
           text == "G2";
}

BrepTokens tokenize_brep_text(std::string_view text) { return BrepTokens(text); }

namespace {

// Past the white space byte at i and the white space after it, counting the
// lines it ends.
std::size_t past_space(const char* data, std::size_t n, std::size_t i, std::uint64_t& line) noexcept
{
    // The byte at i must be white space and inside the text: it is passed without a test.
    do {
        line += data[i] == '\n';
        ++i;
    } while (i < n && is_brep_space(data[i]));
    return i;
}

}  // namespace

// Moves the cursor from i, the end of the word just read, to the next word or the end of the text.
// Counting starts from line_, which is right because a word holds no line break.
void BrepTokens::skip_space(std::size_t i) noexcept
{
    const char* const data = text_.data();
    const std::size_t n = text_.size();
    std::uint64_t line = line_;
    while (i < n && is_brep_space(data[i])) {
        if (data[i] == '\n') ++line;
        ++i;
    }
    move_to(i, line);
}

std::size_t BrepTokens::token_end() const noexcept
{
    // The end is worked out on first use and kept. It holds for the present start_ only, so end_
    // has to be kNotCut again whenever start_ moves. The qualified name is needed because this
    // member hides the free function.
    if (end_ == kNotCut) end_ = morvalden::token_end(text_.data(), start_, text_.size());
    return end_;
}

void BrepTokens::fail_at_end(std::string_view what)
{
    std::string m = "the file ends where ";
    m += what;
    m += " was expected";
    fail_brep_at(0, m);
}

void BrepTokens::expect_word(std::string_view word)
{
    // The expected word doubles as the description if the text ends here.
    const BrepToken t = next(word);
    if (t.text == word) return;
    std::string m = "expected `";
    m += word;
    m += "`, found `";
    m += t.text;
    m += "`";
    fail_brep_at(t.line, m);
}

std::int64_t BrepTokens::read_integer_text(std::string_view what)
{
    // Up to 18 digits that end at white space are read where they stand.
    if (!at_end()) {
        const char* const data = text_.data();
        const std::size_t n = text_.size();
        std::size_t i = start_;
        const bool negative = data[i] == '-';
        if (data[i] == '+' || data[i] == '-') ++i;
        const std::size_t first = i;
        std::uint64_t magnitude = 0;
        // A 19th digit ends the loop with a digit still under i, so the test below fails and the
        // word goes to read_integer_word. The cursor has not moved by then, so the word is read
        // again from its start and a message quotes all of it.
        for (; i < n && i - first < kSafeDigits && is_digit(data[i]); ++i)
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(data[i] - '0');
        if (i > first && (i == n || is_brep_space(data[i]))) {
            skip_space(i);
            return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        }
    }
    return read_integer_word(what);
}

std::int64_t BrepTokens::read_integer_word(std::string_view what)
{
    const BrepToken t = next(what);
    std::int64_t value = 0;
    if (!parse_brep_integer(t.text, value)) throw BrepParseError(quoted_message(t.line, t.text, "is not a whole number, reading ", what));
    return value;
}

std::uint64_t BrepTokens::read_count(std::string_view what)
{
    const std::uint64_t line = peek_line();
    const std::int64_t value = read_integer(what);
    if (value < 0) fail_not_a_count(line, value, what);
    return static_cast<std::uint64_t>(value);
}

double BrepTokens::read_real_text(std::string_view what)
{
    // A plain decimal that ends at white space is read where it stands: by
    // masks where the text goes on far enough, else byte by byte. The words
    // near the text's end take the checked way, which reads them alike.
    const char* const data = text_.data();
#if defined(__SSE2__)
    // Asking for more than the window leaves a byte for the sign, so the window still fits when it
    // starts one further on. It also rules out the end of the text, where *p could not be read.
    if (text_.size() - start_ > static_cast<std::size_t>(brep_decimals::kShortDecimalWindow)) {
        const char* p = data + start_;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        double parsed = 0.0;
        const char* stop = nullptr;
        if (brep_decimals::read_short_decimal(p, static_cast<std::size_t>(p - data), parsed, stop) &&
            is_brep_space(*stop)) {
            skip_space(static_cast<std::size_t>(stop - data));
            return negative ? -parsed : parsed;
        }
    }
#else
    if (!at_end()) {
        const char* const limit = data + text_.size();
        const char* p = data + start_;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        double parsed = 0.0;
        const char* stop = nullptr;
        if (p < limit && (is_digit(*p) || *p == '.') &&
            brep_decimals::read_plain_decimal_prefix(p, limit, parsed, stop) && (stop == limit || is_brep_space(*stop))) {
            skip_space(static_cast<std::size_t>(stop - data));
            return negative ? -parsed : parsed;
        }
    }
#endif
    // Nothing has moved the cursor on a refusal, so the checked read starts at the same word.
    return read_real_word(what);
}

double BrepTokens::read_real_word(std::string_view what)
{
    const BrepToken t = next(what);
    double value = 0.0;
    if (!parse_brep_real(t.text, value)) throw BrepParseError(quoted_message(t.line, t.text, "is not a number, reading ", what));
    return value;
}

// Fills `out` from the front and returns how many it took, which may be 0. Position and line are
// kept in locals and stored once at the end; i moves on only after a word is accepted, so a
// refused word is where the cursor stops. Without SSE2 it takes nothing and the caller reads word
// by word.
std::size_t BrepTokens::take_reals(std::span<double> out) noexcept
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const char* const data = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = start_;
    std::uint64_t line = line_;
    // A sign and the window the masks read must lie inside the text.
    for (; k < out.size() && n - i > static_cast<std::size_t>(brep_decimals::kShortDecimalWindow); ++k) {
        const char* p = data + i;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        double parsed = 0.0;
        const char* stop = nullptr;
        // A lone digit (the zeros and ones of directions) needs no masks.
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit <= 9 && is_brep_space(p[1])) {
            parsed = static_cast<double>(digit);
            stop = p + 1;
        } else if (!brep_decimals::read_short_decimal(p, static_cast<std::size_t>(p - data), parsed, stop) ||
                   !is_brep_space(*stop)) {
            break;
        }
        out[k] = negative ? -parsed : parsed;
        i = static_cast<std::size_t>(stop - data);
        i = past_space(data, n, i, line);
    }
    if (k != 0) move_to(i, line);
#endif
    (void)out;
    return k;
}

// Works like take_reals, for whole numbers. `lines` is either empty or as long as `out`, and gets
// the line of each number taken.
std::size_t BrepTokens::take_integers(std::span<std::int64_t> out, std::span<std::uint64_t> lines) noexcept
{
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kZeros = 0x3030303030303030;
        constexpr std::uint64_t kHigh = 0x8080808080808080;
        const char* const data = text_.data();
        const std::size_t n = text_.size();
        std::size_t i = start_;
        std::uint64_t line = line_;
        // Up to seven digits and the white space after them in the eight
        // bytes after a sign; longer words take the single read.
        for (; k < out.size() && n - i > 8; ++k) {
            const char* p = data + i;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, p, sizeof chunk);
            // The xor turns '0' to '9' into 0 to 9. Adding 0x76 then sets the high bit from 10
            // upwards, since 10 + 0x76 = 0x80; or-ing in `values` catches bytes that are high
            // already. A carry only disturbs bytes after the first non-digit, which are not looked
            // at.
            const std::uint64_t values = chunk ^ kZeros;
            const std::uint64_t others = (values | (values + 0x7676767676767676)) & kHigh;
            // Eight digits in a row: the end of the word is not in the chunk.
            if (others == 0) break;
            const int run = std::countr_zero(others) / 8;
            if (run == 0 || !is_brep_space(p[run])) break;
            // Pushes the bytes after the digits out and puts zeros in front. For `42 ` run is 2,
            // the shift is 48 bits and the eight digits folded are 00000042. With run between 1
            // and 7 the shift stays below 64.
            const auto magnitude = static_cast<std::int64_t>(brep_decimals::fold_eight_digits(values << (8 * (8 - run))));
            // Stored before past_space, which moves `line` on to that of the next word.
            if (!lines.empty()) lines[k] = line;
            out[k] = negative ? -magnitude : magnitude;
            i = static_cast<std::size_t>(p + run - data);
            i = past_space(data, n, i, line);
        }
        if (k != 0) move_to(i, line);
    }
    return k;
}

void BrepTokens::read_reals(std::span<double> out, std::string_view what)
{
    // Each round reads one word the checked way and then tries a fast run again, so it advances
    // even when the runs take nothing. For five numbers with an odd third one: a run of 2, one
    // single read, a run of 2. It returns with `out` full or throws.
    for (std::size_t k = take_reals(out); k < out.size(); k += take_reals(out.subspan(k))) out[k++] = read_real_word(what);
}

void BrepTokens::read_integers(std::span<std::int64_t> out, std::span<std::uint64_t> lines, std::string_view what)
{
    // An empty span has no part from k on, so it is passed along as it is.
    const auto some_lines = [&](std::size_t k) { return lines.empty() ? lines : lines.subspan(k); };
    for (std::size_t k = take_integers(out, lines); k < out.size(); k += take_integers(out.subspan(k), some_lines(k))) {
        if (!lines.empty()) lines[k] = peek_line();
        out[k++] = read_integer_word(what);
    }
}

// The word is checked and then dropped; nothing is returned.
void BrepTokens::read_continuity(std::string_view what)
{
    const BrepToken t = next(what);
    if (!is_brep_continuity(t.text)) throw BrepParseError(quoted_message(t.line, t.text, "is not a continuity, reading ", what));
}

std::uint64_t BrepTokens::read_glued_index(std::string_view what)
{
    const BrepToken t = next(what);
    std::string_view number = t.text;
    // `12C0` gives 12, and a plain `12` is left whole since its last two characters are no
    // continuity. `C0` alone leaves nothing and fails, with the message quoting the word as
    // written.
    if (number.size() > 1 && is_brep_continuity(number.substr(number.size() - 2))) number.remove_suffix(2);
    std::uint64_t value = 0;
    if (!parse_brep_unsigned(number, value)) throw BrepParseError(quoted_message(t.line, t.text, "is not a whole number, reading ", what));
    return value;
}

// Bounds a reservation by what remains of the text: with remaining() at 900 and 3 tokens each, a
// written count of 10^18 reserves 300. It limits the reservation only; the reading loops still run
// to the written count and fail where the text ends.
std::size_t BrepTokens::reservable(std::uint64_t count, std::uint64_t tokens_each) const noexcept
{
    // Keeps the division below from dividing by zero.
    const std::uint64_t each = tokens_each == 0 ? 1 : tokens_each;
    const std::uint64_t most = remaining() / each;
    return static_cast<std::size_t>(count < most ? count : most);
}

}  // namespace morvalden
