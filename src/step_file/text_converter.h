#pragma once
// Decoding bytes of a legacy encoding into UTF-8 through the platform
// converter, never failing: a byte sequence that is malformed or unmapped in
// the encoding becomes U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvalden {

// Whether `encoding` (a WHATWG name) can be decoded here.
bool encoding_is_supported(std::string_view encoding);

// The bytes decoded from `encoding`; an encoding the converter lacks decodes as
// the windows-1252 fallback.
std::string decode_with_encoding(std::span<const std::uint8_t> bytes, std::string_view encoding);

}  // namespace morvalden
