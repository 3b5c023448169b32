#pragma once
// Strict UTF-8 validation with the position of the first fault, for readers of
// text formats that must refuse binary input before parsing it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvalden {

// None for valid UTF-8; else "invalid utf-8 sequence of {n} bytes from index {i}"
// (n the length of the bad sequence, i the length of the valid prefix), or
// "incomplete utf-8 byte sequence from index {i}" when the bytes end inside a
// sequence. Overlong forms, surrogates and code points past U+10FFFF are invalid.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

}  // namespace morvalden
