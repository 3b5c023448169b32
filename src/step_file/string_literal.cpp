/*
 * Turns the raw text of a string literal into its decoded text in two passes: doubled apostrophes
 * collapse into a scratch string, then, if that holds a backslash, its directives are decoded onto
 * the caller's output. The scan moves strictly forward, and a directive branch either consumes its
 * form or falls through to keep the backslash as text. string_literal_needs_decoding lets a caller
 * skip the work when the raw text can be used as it stands.
 */
#include "step_file/string_literal.h"

#include <cstdint>
#include <cstring>

#include "codec/utf16_text.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at `at`, or -1.
std::int64_t hex_group(std::string_view s, std::size_t at, std::size_t count) noexcept
{
    if (at + count > s.size()) return -1;
    // Eight digits reach at most 0xFFFFFFFF, so a valid value never collides with the -1 that
    // marks failure.
    std::int64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int digit = hex_value(s[at + k]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_x(char c) noexcept { return c == 'X' || c == 'x'; }

bool is_end_directive(std::string_view s, std::size_t at) noexcept
{
    return at + 4 <= s.size() && s[at] == '\\' && is_x(s[at + 1]) && s[at + 2] == '0' && s[at + 3] == '\\';
}

// \X2\ and \X4\: complete groups of `digits` hex digits, then an optional \X0\.
std::size_t decode_wide_directive(std::string& out, std::string_view s, std::size_t at, std::size_t digits)
{
    // Surrogate halves come as separate groups, D83D then DE00 for U+1F600, so one decoder has to
    // span the whole run.
    Utf16Decoder utf16;
    for (;;) {
        const std::int64_t group = hex_group(s, at, digits);
        if (group < 0) break;
        if (digits == 4) {
            utf16.push(out, static_cast<char16_t>(group));
        } else {
            append_utf8(out, group > 0x10FFFF ? kReplacementCharacter : static_cast<char32_t>(group));
        }
        at += digits;
    }
    utf16.finish(out);
    if (is_end_directive(s, at)) at += 4;
    return at;
}

void decode_directives(std::string& out, std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        const std::size_t rest = s.size() - i;
        if (rest >= 2 && is_x(s[i + 1])) {
            if (rest >= 5 && s[i + 2] == '\\') {
                const std::int64_t code = hex_group(s, i + 3, 2);
                if (code >= 0) {
                    append_utf8(out, static_cast<char32_t>(code));
                    i += 5;
                    continue;
                }
            } else if (rest >= 4 && (s[i + 2] == '2' || s[i + 2] == '4') && s[i + 3] == '\\') {
                i = decode_wide_directive(out, s, i + 4, s[i + 2] == '2' ? 4 : 8);
                continue;
            }
        } else if (rest >= 4 && (s[i + 1] == 'S' || s[i + 1] == 's') && s[i + 2] == '\\' &&
                   static_cast<unsigned char>(s[i + 3]) < 0x80) {
            // The directive adds 128 to an ASCII character: \S\d is 0x64 + 0x80 = 0xE4, written as
            // U+00E4.
            append_utf8(out, static_cast<char32_t>(static_cast<unsigned char>(s[i + 3]) + 128));
            i += 4;
            continue;
        } else if (rest >= 2 && s[i + 1] == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        // Not a directive we decode (the code-page directive, a lone \X0\, one cut short): kept.
        out += '\\';
        // Just the backslash is passed over, so what follows is scanned again as ordinary text or
        // as the start of another directive.
        ++i;
    }
}

}  // namespace

bool string_literal_needs_decoding(std::string_view raw) noexcept
{
    // An empty view may hold a null pointer, which memchr must not be given.
    if (raw.empty()) return false;
    if (std::memchr(raw.data(), '\\', raw.size())) return true;
    const void* quote = std::memchr(raw.data(), '\'', raw.size());
    // The lexer ends a literal at a lone apostrophe, so any apostrophe inside is doubled.
    return quote != nullptr;
}

void append_decoded_string_literal(std::string& out, std::string_view raw)
{
    std::string unquoted;
    unquoted.reserve(raw.size());
    // This has to run before the directives: \X\27\X\27 decodes to two apostrophes, and collapsing
    // afterwards would merge them into one.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unquoted += raw[i];
        if (raw[i] == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') ++i;
    }
    if (unquoted.find('\\') == std::string::npos) {
        out += unquoted;
        return;
    }
    decode_directives(out, unquoted);
}

}  // namespace morvalden
