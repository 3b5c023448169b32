/*
 * Scans comments, instance names and numbers of STEP text, and formats tokens for messages. The
 * scanners start at lexer.cursor and rely on the caller having seen the character that selects
 * them. On success they move the cursor past what they read, and the token scanners fill in the
 * token; on failure they return through lex_error, which sets the message, the offset and the
 * cursor together. The quoting and escaping helpers are shared by the error messages and
 * describe_step_token, so odd characters look alike in both.
 */
#include "step_file/step_lexer.h"

#include <cmath>
#include <limits>

#include "codec/utf8_text.h"
#include "core/decimal_overflow.h"
#include "core/number_text.h"

namespace morvalden {
namespace step_lexer_detail {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Characters that messages escape: the controls, U+007F to U+00A0 and the soft
// hyphen, which show nothing or look like a blank.
bool is_unprintable(char32_t code) noexcept { return code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD; }

void append_hex_escape(std::string& out, char32_t code)
{
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16);
    out += "\\u{";
    out.append(digits, result.ptr);
    out += '}';
}

// Escapes shared by texts in double quotes and characters in single quotes.
void append_escaped(std::string& out, char32_t code, char quote)
{
    switch (code) {
    case 0: out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    // Only the quote in use is escaped: an apostrophe stays bare inside double quotes.
    if (code == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
    } else if (is_unprintable(code)) {
        append_hex_escape(out, code);
    } else {
        append_utf8(out, code);
    }
}

std::string quoted(std::string_view text)
{
    std::string out;
    append_quoted_text(out, text);
    return out;
}

}  // namespace

// The offset is the place the error is reported at, the cursor the place the lexer is left at;
// they can differ, as for an unterminated comment. Returning false lets a scanner return this call
// directly.
bool lex_error(StepLexer& lexer, LexError& error, std::string message, std::size_t offset, std::size_t cursor)
{
    error.message = std::move(message);
    error.offset = offset;
    lexer.cursor = cursor;
    return false;
}

bool unexpected_byte(StepLexer& lexer, LexError& error, std::size_t at)
{
    std::string message = "unexpected byte '";
    // The cast keeps a byte from 0x80 up from turning negative where char is signed; byte 0xE9 is
    // shown as the character U+00E9, not decoded as UTF-8.
    append_escaped(message, static_cast<unsigned char>(lexer.text[at]), '\'');
    message += '\'';
    return lex_error(lexer, error, std::move(message), at, at);
}

bool skip_comment(StepLexer& lexer, LexError& error)
{
    const std::size_t start = lexer.cursor;
    const std::string_view text = lexer.text;
    for (std::size_t j = start + 2;;) {
        j = find_byte(text, j, '*');
        if (j == std::string_view::npos || j + 1 >= text.size()) {
            return lex_error(lexer, error, "unterminated /* comment", start, text.size());
        }
        if (text[j + 1] == '/') {
            lexer.cursor = j + 2;
            return true;
        }
        ++j;
    }
}

bool lex_hash(StepLexer& lexer, StepToken& token, LexError& error)
{
    const std::string_view text = lexer.text;
    const std::size_t at = lexer.cursor;
    std::size_t j = at + 1;
    std::uint64_t value = 0;
    bool overflow = false;
    while (j < text.size() && is_digit(text[j])) {
        const auto digit = static_cast<std::uint64_t>(text[j] - '0');
        // Tested before the multiplication can wrap. The largest value is 18446744073709551615:
        // after 1844674407370955161 a digit 5 still fits, while a 6 lowers the bound to
        // 1844674407370955160 and sets the flag. The scan goes on, so the cursor ends after the
        // whole run of digits.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
        ++j;
    }
    if (j == at + 1) return lex_error(lexer, error, "expected digits after '#'", at, j);
    if (overflow) return lex_error(lexer, error, "instance name out of range", at, j);
    token.kind = StepTokenKind::Hash;
    token.hash = value;
    lexer.cursor = j;
    return true;
}

bool lex_number(StepLexer& lexer, StepToken& token, LexError& error)
{
    const std::string_view text = lexer.text;
    const std::size_t at = lexer.cursor;
    const std::size_t end = text.size();
    const bool negative = text[at] == '-';
    std::size_t j = (text[at] == '+' || text[at] == '-') ? at + 1 : at;
    const std::size_t digits_start = j;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    while (j < end && is_digit(text[j])) {
        const auto digit = static_cast<std::uint64_t>(text[j] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        magnitude = magnitude * 10 + digit;
        ++j;
    }
    const std::size_t int_digits = j - digits_start;
    bool is_real = false;
    std::size_t fraction_digits = 0;
    // A point makes the number a Real even with no digits after it, so 5. is a Real and 5 an Int.
    if (j < end && text[j] == '.') {
        is_real = true;
        ++j;
        const std::size_t from = j;
        while (j < end && is_digit(text[j])) ++j;
        fraction_digits = j - from;
    }
    bool exponent_ok = true;
    if (j < end && (text[j] == 'e' || text[j] == 'E')) {
        is_real = true;
        ++j;
        if (j < end && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t from = j;
        while (j < end && is_digit(text[j])) ++j;
        // An exponent needs at least one digit after its optional sign, so 1E+ is refused below.
        exponent_ok = j > from;
    }
    const std::string_view token_text = text.substr(at, j - at);
    if (!is_real) {
        // The negative range reaches one further: a magnitude of 2^63 is accepted with a minus and
        // refused without. A sign alone has no digits and also fails here.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (int_digits == 0 || overflow || magnitude > limit) {
            return lex_error(lexer, error, "invalid integer " + quoted(token_text), at, j);
        }
        token.kind = StepTokenKind::Int;
        // Negated while unsigned, where wrapping is defined. Negating 2^63 as a signed value would
        // overflow; here it stays 2^63 and converts to the lowest 64-bit integer.
        token.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        lexer.cursor = j;
        return true;
    }
    // One digit on either side of the point is enough: .5 and 5. pass, a point alone does not.
    if ((int_digits == 0 && fraction_digits == 0) || !exponent_ok) {
        return lex_error(lexer, error, "invalid real " + quoted(token_text), at, j);
    }
    // from_chars takes a leading minus but not a plus.
    const char* first = text.data() + (text[at] == '+' ? at + 1 : at);
    const char* last = text.data() + j;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here; the magnitude decides.
        value = out_of_range_decimal(text.substr(digits_start, j - digits_start), negative);
    } else if (result.ec != std::errc() || result.ptr != last) {
        return lex_error(lexer, error, "invalid real " + quoted(token_text), at, j);
    }
    token.kind = StepTokenKind::Real;
    token.real = value;
    lexer.cursor = j;
    return true;
}

}  // namespace step_lexer_detail

void append_quoted_text(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than the quote and the backslash is copied directly; the rest is
        // decoded, so a character of several bytes is escaped or copied as one and skipped by its
        // full length.
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const Utf8Step step = next_utf8(text, i);
        step_lexer_detail::append_escaped(out, step.code, '"');
        i += step.length;
    }
    out += '"';
}

void append_token_real(std::string& out, double value)
{
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    const double magnitude = std::fabs(value);
    // Zero is excluded because it would pass the test for small values. 0.00001 is written in
    // scientific form, while 0.0001 and 123456 stay decimal.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        append_shortest_scientific(out, value);
        return;
    }
    const std::size_t from = out.size();
    append_shortest_decimal(out, value);
    // Marks the value as a real, so 5 becomes 5.0. The search starts at the appended part, because
    // a point in earlier text of out would hide a missing one.
    if (out.find('.', from) == std::string::npos) out += ".0";
}

std::string describe_step_token(const StepToken& token)
{
    // Indexed by the numeric value of the kind, so the order here must match the order of
    // StepTokenKind; a kind added there needs its name at the same place.
    static constexpr const char* kNames[] = {"Hash",   "Ident",  "Str",   "Binary", "Dotted", "Int",  "Real", "Dollar",
                                             "Star",   "LParen", "RParen", "Comma", "Semi",   "Eq",   "Eof"};
    std::string out = kNames[static_cast<int>(token.kind)];
    switch (token.kind) {
    case StepTokenKind::Hash:
        out += '(';
        append_number(out, token.hash);
        out += ')';
        break;
    case StepTokenKind::Int:
        out += '(';
        append_number(out, token.integer);
        out += ')';
        break;
    case StepTokenKind::Real:
        out += '(';
        append_token_real(out, token.real);
        out += ')';
        break;
    case StepTokenKind::Ident:
    case StepTokenKind::Str:
    case StepTokenKind::Binary:
    case StepTokenKind::Dotted:
        out += '(';
        append_quoted_text(out, token.text);
        out += ')';
        break;
    // The remaining kinds, such as Comma and Eof, are described by their name alone.
    default: break;
    }
    return out;
}

}  // namespace morvalden
