#pragma once
// Text from outside (titles, option strings, terminal replies) as Unicode
// characters: ill-formed bytes read as U+FFFD, so a stray byte never hides the
// rest of the text.

#include <string>
#include <string_view>

namespace morvalden::terminal {

std::u32string code_points(std::string_view bytes);

std::string utf8_of(std::u32string_view characters);

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;

}  // namespace morvalden::terminal
