/*
 * Checks, trims and searches UTF-8 text by stepping through it with next_utf8. The trimming
 * functions return views into the caller's bytes, so the result lives only as long as that text.
 */
#include "codec/unicode_text.h"

#include "codec/utf8_text.h"

namespace morvalden {

std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        if (!step.valid) return i;
        i += step.length;
    }
    return std::nullopt;
}

bool is_unicode_white_space(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_leading_unicode_white_space(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = next_utf8(text, i);
        // An ill-formed sequence counts as content and stops the trimming.
        if (!step.valid || !is_unicode_white_space(step.code)) break;
        i += step.length;
    }
    return text.substr(i);
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept
{
    // With the front trimmed first, a text of nothing but white space is already empty here and
    // end stays 0.
    text = trim_leading_unicode_white_space(text);
    std::size_t end = 0;  // end of the last character that is not white space
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        i += step.length;
        // The scan runs forward to the end, since next_utf8 decodes only forward; white space
        // inside the text is kept because a later character moves end past it.
        if (!step.valid || !is_unicode_white_space(step.code)) end = i;
    }
    return text.substr(0, end);
}

std::size_t find_unicode_white_space(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        if (step.valid && is_unicode_white_space(step.code)) return i;
        i += step.length;
    }
    return std::string_view::npos;
}

}  // namespace morvalden
