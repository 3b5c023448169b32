#pragma once
// Tokens of an exchange file's clear text, one at a time on the parser's
// demand. Works on bytes and copies nothing: text tokens are slices of the
// input, string literals still hold their doubled apostrophes and backslash
// directives (the parser decodes them), dotted tokens are not interpreted.
//
// next_step_token is inline: the parser calls it once per value, and a call
// into another unit per token costs a noticeable share of the parse.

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
        std::size_t j = i + 1;
        while (j < end && kTables.ident_continue[static_cast<unsigned char>(text[j])]) ++j;
        token.kind = StepTokenKind::Ident;
        token.text = text.substr(i, j - i);
        lexer.cursor = j;
        return true;
    }
    case kDigit:
    case kSign: return lex_number(lexer, token, error);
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
    if (c == '#') return lex_hash(lexer, token, error);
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
