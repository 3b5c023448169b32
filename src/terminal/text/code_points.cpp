/*
 * Turns UTF-8 bytes into 32-bit characters and back through the codec's next_utf8 and append_utf8,
 * and tells white space by a fixed list of ranges.
 */
#include "terminal/text/code_points.h"

#include "codec/utf8_text.h"

namespace morvalden::terminal {

std::u32string code_points(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    // The step decides how far to advance, so the loop relies on next_utf8 reporting a length
    // above 0.
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = next_utf8(bytes, at);
        out.push_back(step.code);
        at += step.length;
    }
    return out;
}

std::string utf8_of(std::u32string_view characters)
{
    std::string out;
    out.reserve(characters.size());
    for (char32_t c : characters) append_utf8(out, c);
    return out;
}

bool is_unicode_white_space(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace morvalden::terminal
