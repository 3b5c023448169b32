#pragma once
// Base64 as RFC 4648 defines it: the standard alphabet with "+" and "/", "="
// padding, no line breaks.

#include <cstdint>
#include <span>
#include <string>

namespace morvalden {

void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
std::string base64_text(std::span<const std::uint8_t> bytes);

}  // namespace morvalden
