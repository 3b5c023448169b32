#pragma once
// UTF-8 decoding that never fails: an ill-formed sequence reads as U+FFFD, one
// replacement per maximal subpart (the practice the Unicode standard recommends),
// so texts from files can always be written into formats that demand UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
    char32_t code = 0;       // the character, or U+FFFD when the bytes are ill-formed
    std::size_t length = 0;  // bytes consumed, at least 1
    bool valid = false;
};

// Decodes the character that starts at byte `at` (< text.size()).
Utf8Step next_utf8(std::string_view text, std::size_t at) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// Whether every byte is below 0x80, eight bytes a step (no early exit, so
// the compiler can take the whole run in wide steps).
bool is_ascii(std::string_view text) noexcept;

// For readers that refuse binary input: none for valid UTF-8; else "invalid
// utf-8 sequence of {n} bytes from index {i}" (n the length of the ill-formed
// part, i the length of the valid prefix), or "incomplete utf-8 byte sequence
// from index {i}" when the text ends inside a sequence.
std::optional<std::string> utf8_error(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code);

}  // namespace morvalden
