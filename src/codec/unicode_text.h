#pragma once
// Checks and trimming of UTF-8 texts that cross the C boundary (paths, format
// names, schema texts), on the decoder of utf8_text.h.

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvalden {

// Offset of the first byte of the first ill-formed sequence; none for valid text.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

// Unicode White_Space.
bool is_unicode_white_space(char32_t code) noexcept;

// Drops White_Space characters from both ends, or from the front only, of a
// valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view valid_text) noexcept;
std::string_view trim_leading_unicode_white_space(std::string_view valid_text) noexcept;

// Offset of the first White_Space character, or npos.
std::size_t find_unicode_white_space(std::string_view valid_text) noexcept;

}  // namespace morvalden
