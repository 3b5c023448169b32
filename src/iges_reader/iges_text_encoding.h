#pragma once
// IGES files that are not UTF-8: the bytes are parsed one character per byte,
// so that columns, counts and delimiters keep their byte positions, and only
// the file's texts (Start, Global texts, labels, string parameters) are then
// decoded again from the encoding that fits them best.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "iges_reader/iges_file.h"

namespace morvalden {

// The parse of the bytes read as ISO 8859-1, its texts re-decoded from the
// guessed encoding, with the not-UTF-8 warning as a diagnostic.
std::variant<IgesFile, std::string> parse_legacy_iges_text(std::span<const std::uint8_t> bytes);

}  // namespace morvalden
