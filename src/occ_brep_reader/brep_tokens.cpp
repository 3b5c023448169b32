#include "occ_brep_reader/brep_tokens.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "core/number_text.h"

namespace morvalden {
namespace {

// The format's white space: tab, line feed, form feed, carriage return, space.
// Vertical tab and every non-ASCII byte belong to tokens.
constexpr std::array<bool, 256> kBrepSpace = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' '}) table[c] = true;
    return table;
}();

constexpr bool is_brep_space(char c) noexcept { return kBrepSpace[static_cast<unsigned char>(c)]; }

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char lower_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
            if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    all_zero = !seen_nonzero;
    magnitude = exponent + (significant_int > 0 ? significant_int : -leading_frac_zeros);
    return true;
}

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

void fail_not_a_count(std::uint64_t line, std::int64_t value, std::string_view what)
{
    std::string m;
    append_number(m, value);
    m += " is not a count, reading ";
    m += what;
    fail_brep_at(line, m);
}

bool parse_brep_integer(std::string_view text, std::int64_t& value) noexcept
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) return false;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > max_positive + 1) return false;
        value = magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > max_positive) return false;
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

bool parse_brep_unsigned(std::string_view text, std::uint64_t& value) noexcept
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!all_digits(digits)) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc{} && end == digits.data() + digits.size();
}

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
    if (ec == std::errc::result_out_of_range) {
        parsed = (!all_zero && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != body.data() + body.size()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

bool is_brep_continuity(std::string_view text) noexcept
{
    return text == "C0" || text == "C1" || text == "C2" || text == "C3" || text == "CN" || text == "G1" ||
           text == "G2";
}

BrepTokens tokenize_brep_text(std::string_view text) { return BrepTokens(text); }

void BrepTokens::advance() noexcept
{
    const char* const data = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = position_;
    std::uint64_t line = line_;
    while (i < n && is_brep_space(data[i])) {
        if (data[i] == '\n') ++line;
        ++i;
    }
    line_ = line;
    if (i == n) {
        at_end_ = true;
        position_ = n;
        return;
    }
    const std::size_t start = i;
    while (i < n && !is_brep_space(data[i])) ++i;
    current_ = {std::string_view(data + start, i - start), line};
    position_ = i;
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
    const BrepToken t = next(word);
    if (t.text == word) return;
    std::string m = "expected `";
    m += word;
    m += "`, found `";
    m += t.text;
    m += "`";
    fail_brep_at(t.line, m);
}

std::int64_t BrepTokens::read_integer(std::string_view what)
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

double BrepTokens::read_real(std::string_view what)
{
    const BrepToken t = next(what);
    double value = 0.0;
    if (!parse_brep_real(t.text, value)) throw BrepParseError(quoted_message(t.line, t.text, "is not a number, reading ", what));
    return value;
}

void BrepTokens::read_continuity(std::string_view what)
{
    const BrepToken t = next(what);
    if (!is_brep_continuity(t.text)) throw BrepParseError(quoted_message(t.line, t.text, "is not a continuity, reading ", what));
}

std::uint64_t BrepTokens::read_glued_index(std::string_view what)
{
    const BrepToken t = next(what);
    std::string_view number = t.text;
    if (number.size() > 1 && is_brep_continuity(number.substr(number.size() - 2))) number.remove_suffix(2);
    std::uint64_t value = 0;
    if (!parse_brep_unsigned(number, value)) throw BrepParseError(quoted_message(t.line, t.text, "is not a whole number, reading ", what));
    return value;
}

std::size_t BrepTokens::reservable(std::uint64_t count, std::uint64_t tokens_each) const noexcept
{
    const std::uint64_t each = tokens_each == 0 ? 1 : tokens_each;
    const std::uint64_t most = remaining() / each;
    return static_cast<std::size_t>(count < most ? count : most);
}

}  // namespace morvalden
