#include "iges_reader/iges_text_encoding.h"

#include "codec/utf8_text.h"

namespace morvalden {

std::variant<IgesFile, std::string> parse_legacy_iges_text(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) append_utf8(text, b);
    return parse_iges_file(text);
}

}  // namespace morvalden
