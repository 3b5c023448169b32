#pragma once
// File bytes to UTF-8 text, never failing. Valid UTF-8 (after an optional
// byte-order mark) is borrowed as it is; anything else is decoded from the
// encoding the detector judges most likely, with a warning naming it. The
// ISO 8859-1 helpers serve readers that read a file first and decode their
// text strings afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace morvalden {

struct DecodedText {
    // Borrowed from the input bytes when they were valid UTF-8, owned otherwise.
    std::variant<std::string_view, std::string> text;
    std::optional<std::string> warning;

    std::string_view view() const noexcept
    {
        if (const auto* borrowed = std::get_if<std::string_view>(&text)) return *borrowed;
        return std::get<std::string>(text);
    }
};

DecodedText decode_file_text(std::span<const std::uint8_t> bytes);

// Feeds the detector only the lines (split at LF) that hold a byte from 0x80 up.
std::string_view guess_legacy_encoding(std::span<const std::uint8_t> bytes);

// Each byte as the character of the same code, U+0000 to U+00FF.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

std::string format_not_utf8_warning(std::string_view encoding);

// Undoes latin1_to_utf8 on `text` and decodes the bytes from `encoding`. A text
// of pure ASCII, or one holding a character above U+00FF (so not made by
// latin1_to_utf8), comes back unchanged.
std::string redecode_latin1_text(std::string_view encoding, std::string_view text);

}  // namespace morvalden
