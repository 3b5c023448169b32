/*
 * Scans the front of a text for a schema's name without parsing the rest. The loop drops white
 * space and comments until a word is left, which must be the keyword; the name is then the run of
 * name characters after it.
 */
#include "express/schema_name.h"

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

bool is_schema_keyword(std::string_view word) noexcept
{
    static constexpr std::string_view kKeyword = "schema";
    if (word.size() != kKeyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        // Folds ASCII letters only, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kKeyword[i]) return false;
    }
    return true;
}

bool is_name_char(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<std::string> express_schema_name(std::string_view text)
{
    for (;;) {
        text = trim_leading_unicode_white_space(text);
        if (text.starts_with("(*")) {
            const std::size_t end = text.find("*)", 2);
            if (end == std::string_view::npos) return std::nullopt;
            text.remove_prefix(end + 2);
            continue;
        }
        if (text.starts_with("--")) {
            const std::size_t end = text.find('\n');
            // A line comment that reaches the end of the text leaves no room for a keyword.
            if (end == std::string_view::npos) return std::nullopt;
            text.remove_prefix(end + 1);
            continue;
        }
        const std::size_t gap = find_unicode_white_space(text);
        if (gap == std::string_view::npos || !is_schema_keyword(text.substr(0, gap))) return std::nullopt;
        text = trim_leading_unicode_white_space(text.substr(gap));
        // Stops at the first other character: "SCHEMA abc_1;" gives "abc_1".
        std::size_t length = 0;
        while (length < text.size() && is_name_char(text[length])) ++length;
        if (length == 0) return std::nullopt;
        return std::string(text.substr(0, length));
    }
}

}  // namespace morvalden
