/*
 * Turns any text into one non-empty word, walking it code point by code point and remembering only
 * whether a gap is pending.
 */
#include "obj/obj_name.h"

#include "codec/utf8_text.h"

namespace morvalden {
namespace {

bool is_white_space(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string sanitize_obj_name(std::string_view text)
{
    std::string out;
    bool in_gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        if (is_white_space(step.code) || is_control(step.code)) {
            in_gap = true;
        } else {
            // The "_" waits for the next kept character, so gaps at either end leave nothing: " a
            // \t b " gives "a_b".
            if (in_gap && !out.empty()) out += '_';
            in_gap = false;
            if (step.valid) out.append(text.substr(i, step.length));
            else append_utf8(out, kReplacementCharacter);
        }
        i += step.length;
    }
    return out.empty() ? "_" : out;
}

}  // namespace morvalden
