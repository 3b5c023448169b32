#pragma once
// UTF-16 to UTF-8 that never fails: a surrogate without its partner becomes
// U+FFFD. Used for files written in UTF-16 and for the UTF-16 escapes inside
// text literals.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace morvalden {

// Takes code units one at a time and appends the characters they form.
class Utf16Decoder {
public:
    void push(std::string& out, char16_t unit);
    // Ends the sequence: a high surrogate still waiting becomes U+FFFD.
    void finish(std::string& out);

private:
    char16_t pending_high_ = 0;  // 0 when none waits
};

// The bytes as UTF-16 code units, little- or big-endian; an odd last byte is dropped.
std::string utf16_bytes_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian);

}  // namespace morvalden
