#pragma once
// Sources:
//   W. D. Clinger, "How to Read Floating Point Numbers Accurately", 1990 (the exact fast path for reals).
//   D. Lemire, "Number Parsing at a Gigabyte per Second", 2021 (eight digits at a time in one word).
//
// Tokens of an exchange file's clear text, one at a time on the parser's
// demand. Works on bytes and copies nothing: text tokens are slices of the
// input, string literals still hold their doubled apostrophes and backslash
// directives (the parser decodes them), dotted tokens are not interpreted.
//
// next_step_token is inline: the parser calls it once per value, and a call
// into another unit per token costs a noticeable share of the parse.

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace morvalden {

// In tag order 0 to 14.
enum class StepTokenKind : std::uint8_t {
    Hash,    // # and digits: number
    Ident,   // keyword or entity name: text
    Str,     // between apostrophes, undecoded: text
    Binary,  // between double quotes: text
    Dotted,  // between two dots: text
    Int,
    Real,
    Dollar,
    Star,
    LParen,
    RParen,
    Comma,
    Semi,
    Eq,
    Eof,
};

struct StepToken {
    StepTokenKind kind = StepTokenKind::Eof;
    std::uint64_t hash = 0;   // Hash
    std::int64_t integer = 0; // Int
    double real = 0.0;        // Real
    std::string_view text;    // Ident, Str, Binary, Dotted

    static StepToken of(StepTokenKind kind) noexcept
    {
        StepToken t;
        t.kind = kind;
        return t;
    }
    static StepToken with_text(StepTokenKind kind, std::string_view text) noexcept
    {
        StepToken t;
        t.kind = kind;
        t.text = text;
        return t;
    }

    // Same kind and equal payload: numbers by value (so Real 0.0 equals -0.0),
    // texts byte for byte.
    friend bool operator==(const StepToken& a, const StepToken& b) noexcept
    {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
        case StepTokenKind::Hash: return a.hash == b.hash;
        case StepTokenKind::Int: return a.integer == b.integer;
        case StepTokenKind::Real: return a.real == b.real;
        case StepTokenKind::Ident:
        case StepTokenKind::Str:
        case StepTokenKind::Binary:
        case StepTokenKind::Dotted: return a.text == b.text;
        default: return true;
        }
    }
};

struct LexError {
    std::string message;
    std::size_t offset = 0;  // first byte of the offending token
    friend bool operator==(const LexError&, const LexError&) = default;
};

struct StepLexer {
    std::string_view text;
    std::size_t cursor = 0;
};

// The token as messages show it: Hash(12), Ident("DATA"), Real(2.0), Semi.
std::string describe_step_token(const StepToken& token);
// A text in double quotes with \" \\ \n \t \r \0 and \u{hex} escapes.
void append_quoted_text(std::string& out, std::string_view text);
// Shortest text that reads back, with a digit after the point: 2.0, 1e-7, 1e16, inf.
void append_token_real(std::string& out, double value);

namespace step_lexer_detail {

enum CharClass : std::uint8_t {
    kOther = 0,
    kSpace = 1,
    kIdentStart = 2,  // letters, _ and !
    kDigit = 3,
    kSign = 4,
    kPunct = 5,
};

struct Tables {
    std::uint8_t cls[256];
    bool ident_continue[256];
    StepTokenKind punct[256];
};

constexpr Tables make_tables() noexcept
{
    Tables t{};
    for (int c = 0; c < 256; ++c) {
        t.cls[c] = kOther;
        t.ident_continue[c] = false;
        t.punct[c] = StepTokenKind::Eof;
    }
    for (int c : {' ', '\t', '\n', '\f', '\r'}) t.cls[c] = kSpace;
    for (int c = 'A'; c <= 'Z'; ++c) t.cls[c] = t.cls[c + 32] = kIdentStart;
    t.cls[int{'_'}] = t.cls[int{'!'}] = kIdentStart;
    for (int c = '0'; c <= '9'; ++c) t.cls[c] = kDigit;
    t.cls[int{'+'}] = t.cls[int{'-'}] = kSign;
    for (int c = 0; c < 256; ++c) {
        t.ident_continue[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                              c == '-';
    }
    const std::pair<char, StepTokenKind> punct[] = {
        {'$', StepTokenKind::Dollar}, {'*', StepTokenKind::Star},  {'(', StepTokenKind::LParen},
        {')', StepTokenKind::RParen}, {',', StepTokenKind::Comma}, {';', StepTokenKind::Semi},
        {'=', StepTokenKind::Eq},
    };
    for (const auto& [c, kind] : punct) {
        t.cls[static_cast<unsigned char>(c)] = kPunct;
        t.punct[static_cast<unsigned char>(c)] = kind;
    }
    return t;
}

inline constexpr Tables kTables = make_tables();

// The cold paths, out of line.
bool lex_error(StepLexer& lexer, LexError& error, std::string message, std::size_t offset, std::size_t cursor);
bool unexpected_byte(StepLexer& lexer, LexError& error, std::size_t at);
bool skip_comment(StepLexer& lexer, LexError& error);
bool lex_number(StepLexer& lexer, StepToken& token, LexError& error);
bool lex_hash(StepLexer& lexer, StepToken& token, LexError& error);

inline bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Appends the run of digits at `j` to `value` (which wraps past 19 digits;
// callers count the digits) and moves `j` past it. Eight digits at a time
// where eight bytes remain: every byte is 0x30 to 0x39 when each high nibble
// is 3 before and after adding 6, and the digits combine pairwise in three
// multiplications of the whole word (little-endian byte order).
inline void scan_digits(const char* p, std::size_t& j, std::size_t end, std::uint64_t& value) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        while (end - j >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + j, 8);
            if ((word & (0xF0 * kOnes)) != 0x30 * kOnes || ((word + 0x06 * kOnes) & (0xF0 * kOnes)) != 0x30 * kOnes) {
                // One of these eight bytes is not a digit (the bytes of a
                // failed test: one outside 0x30 to 0x3F, or one of 0x3A to
                // 0x3F, which adding 6 carries into the next nibble), so the
                // run ends before them with no bound to test per byte.
                while (is_ascii_digit(p[j])) value = value * 10 + static_cast<std::uint64_t>(p[j++] - '0');
                return;
            }
            word -= 0x30 * kOnes;
            word = ((word * 10) + (word >> 8)) & 0x00FF00FF00FF00FFULL;
            word = ((word * 100) + (word >> 16)) & 0x0000FFFF0000FFFFULL;
            word = ((word * 10000) + (word >> 32)) & 0xFFFFFFFFULL;
            value = value * 100000000 + word;
            j += 8;
        }
    }
    while (j < end && is_ascii_digit(p[j])) value = value * 10 + static_cast<std::uint64_t>(p[j++] - '0');
}

// The end of the identifier run from `j` (letters, digits, _ and -): four
// bytes to a check of the bound, since entity names run to a dozen bytes and
// more.
inline std::size_t identifier_end(const char* p, std::size_t j, std::size_t end) noexcept
{
    const auto member = [p](std::size_t at) { return kTables.ident_continue[static_cast<unsigned char>(p[at])]; };
    while (end - j >= 4) {
        if (!member(j)) return j;
        if (!member(j + 1)) return j + 1;
        if (!member(j + 2)) return j + 2;
        if (!member(j + 3)) return j + 3;
        j += 4;
    }
    while (j < end && member(j)) ++j;
    return j;
}

// When the digits and the power of ten are both exact doubles, one
// multiplication or division, rounded once, gives the double nearest to the
// decimal. Returns false when that does not hold.
inline bool exact_decimal(std::uint64_t digits, std::int64_t power, double& value) noexcept
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits > (std::uint64_t{1} << 53) || power < -22 || power > 22) return false;
    const auto exact = static_cast<double>(digits);
    value = power < 0 ? exact / kPowers[-power] : exact * kPowers[power];
    return true;
}

// The numbers nearly every file is made of: an integer of at most 18 digits,
// or a real of at most 19 digits (16 significant at most) with an exponent of
// at most 4 digits, exact by exact_decimal. Reads the number that starts at
// `i` into `token` and sets `after`; false, with nothing set, for anything
// else (errors, overflow, long digit runs), which lex_number reads in full.
[[gnu::always_inline]] inline bool lex_plain_number(std::string_view text, std::size_t i, StepToken& token, std::size_t& after) noexcept
{
    const char* p = text.data();
    const std::size_t end = text.size();
    std::size_t j = i;
    const bool negative = p[j] == '-';
    if (p[j] == '-' || p[j] == '+') ++j;
    const std::size_t from = j;
    std::uint64_t digits = 0;  // may wrap past 19 digits, which are refused below
    scan_digits(p, j, end, digits);
    std::size_t count = j - from;
    bool real = false;
    std::int64_t power = 0;
    if (j < end && p[j] == '.') {
        real = true;
        const std::size_t point = ++j;
        scan_digits(p, j, end, digits);
        count += j - point;
        power = -static_cast<std::int64_t>(j - point);
    }
    if (j < end && (p[j] == 'e' || p[j] == 'E')) {
        real = true;
        ++j;
        const bool down = j < end && p[j] == '-';
        if (j < end && (p[j] == '-' || p[j] == '+')) ++j;
        const std::size_t first = j;
        std::int64_t exponent = 0;
        while (j < end && is_ascii_digit(p[j]) && j - first < 4) exponent = exponent * 10 + (p[j++] - '0');
        if (j == first || (j < end && is_ascii_digit(p[j]))) return false;
        power += down ? -exponent : exponent;
    }
    if (count == 0 || count > 19) return false;
    if (!real) {
        if (count > 18) return false;
        token.kind = StepTokenKind::Int;
        token.integer = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
    } else {
        double value = 0.0;
        if (!exact_decimal(digits, power, value)) return false;
        token.kind = StepTokenKind::Real;
        token.real = negative ? -value : value;
    }
    after = j;
    return true;
}

// `#` and at most 19 digits, which cannot overflow; false for anything else,
// which lex_hash reads in full.
inline bool lex_plain_hash(std::string_view text, std::size_t i, std::uint64_t& id, std::size_t& after) noexcept
{
    const char* p = text.data();
    const std::size_t end = text.size();
    std::size_t j = i + 1;
    std::uint64_t value = 0;
    scan_digits(p, j, end, value);
    if (j == i + 1 || j - i > 20) return false;
    id = value;
    after = j;
    return true;
}

// Returns the offset of the closing `quote` after `from`, or npos.
inline std::size_t find_byte(std::string_view text, std::size_t from, char quote) noexcept
{
    if (from >= text.size()) return std::string_view::npos;
    const void* hit = std::memchr(text.data() + from, quote, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

}  // namespace step_lexer_detail

// Reads the next token into `token` and moves the cursor past it. On a lexical
// error returns false with the message and the offset of the token's first
// byte in `error`. At the end of the text every call gives Eof.
inline bool next_step_token(StepLexer& lexer, StepToken& token, LexError& error)
{
    using namespace step_lexer_detail;
    const std::string_view text = lexer.text;
    const std::size_t end = text.size();
    std::size_t i = lexer.cursor;
    for (;;) {
        while (i < end && kTables.cls[static_cast<unsigned char>(text[i])] == kSpace) ++i;
        if (i + 1 < end && text[i] == '/' && text[i + 1] == '*') {
            lexer.cursor = i;
            if (!skip_comment(lexer, error)) return false;
            i = lexer.cursor;
            continue;
        }
        break;
    }
    lexer.cursor = i;
    if (i >= end) {
        token.kind = StepTokenKind::Eof;
        return true;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    switch (kTables.cls[c]) {
    case kPunct:
        token.kind = kTables.punct[c];
        lexer.cursor = i + 1;
        return true;
    case kIdentStart: {
        const std::size_t j = identifier_end(text.data(), i + 1, end);
        token.kind = StepTokenKind::Ident;
        token.text = text.substr(i, j - i);
        lexer.cursor = j;
        return true;
    }
    case kDigit:
    case kSign:
        if (lex_plain_number(text, i, token, lexer.cursor)) return true;
        return lex_number(lexer, token, error);
    default: break;
    }
    if (c == '\'') {
        std::size_t j = i + 1;
        for (;;) {
            j = find_byte(text, j, '\'');
            if (j == std::string_view::npos) return lex_error(lexer, error, "unterminated string", i, end);
            if (j + 1 < end && text[j + 1] == '\'') {
                j += 2;
                continue;
            }
            break;
        }
        token.kind = StepTokenKind::Str;
        token.text = text.substr(i + 1, j - i - 1);
        lexer.cursor = j + 1;
        return true;
    }
    if (c == '#') {
        if (lex_plain_hash(text, i, token.hash, lexer.cursor)) {
            token.kind = StepTokenKind::Hash;
            return true;
        }
        return lex_hash(lexer, token, error);
    }
    if (c == '.' || c == '"') {
        const std::size_t j = find_byte(text, i + 1, static_cast<char>(c));
        if (j == std::string_view::npos) {
            return lex_error(lexer, error, c == '.' ? "unterminated '.' token" : "unterminated binary literal", i, end);
        }
        token.kind = c == '.' ? StepTokenKind::Dotted : StepTokenKind::Binary;
        token.text = text.substr(i + 1, j - i - 1);
        lexer.cursor = j + 1;
        return true;
    }
    return unexpected_byte(lexer, error, i);
}

// The same as a value, for callers outside the hot loop.
inline std::variant<StepToken, LexError> next_step_token(StepLexer& lexer)
{
    StepToken token;
    LexError error;
    if (next_step_token(lexer, token, error)) return token;
    return error;
}

}  // namespace morvalden
