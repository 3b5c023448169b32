/*
 * Turns file bytes into UTF-8 text and can redo text that was first widened byte by byte.
 * decode_file_text borrows valid UTF-8 as it is; otherwise guess_legacy_encoding picks an encoding
 * name, which goes both to the decoder and into the warning. latin1_to_utf8 and
 * redecode_latin1_text form a second route, where the caller keeps the widened text and supplies
 * the encoding later.
 */
#include "step_file/file_text.h"

#include <algorithm>
#include <vector>

#include "codec/utf8_text.h"
#include "step_file/encoding_detector.h"
#include "step_file/text_converter.h"

namespace morvalden {
namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) noexcept
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool has_high_byte(std::span<const std::uint8_t> bytes) noexcept
{
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
}

}  // namespace

DecodedText decode_file_text(std::span<const std::uint8_t> bytes)
{
    // The size test comes first, so a file under three bytes is not indexed past its end.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (is_valid_utf8(as_chars(bytes))) return DecodedText{as_chars(bytes), std::nullopt};
    const std::string_view encoding = guess_legacy_encoding(bytes);
    return DecodedText{decode_with_encoding(bytes, encoding), format_not_utf8_warning(encoding)};
}

std::string_view guess_legacy_encoding(std::span<const std::uint8_t> bytes)
{
    EncodingDetector detector;
    std::size_t start = 0;
    for (;;) {
        const auto newline = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), std::uint8_t{10});
        const std::size_t end = static_cast<std::size_t>(newline - bytes.begin());
        // For the bytes 41 0A C3 the lines are [0, 1) and [2, 3): the LF is in neither, and the
        // last line needs none.
        const auto line = bytes.subspan(start, end - start);
        if (has_high_byte(line)) detector.feed(line, false);
        if (newline == bytes.end()) break;
        start = end + 1;
    }
    // The loop feeds with false each time, so this empty feed marks the end of the input.
    detector.feed({}, true);
    return detector.guess({}, true);
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const std::uint8_t b : bytes) append_utf8(out, b);
    return out;
}

std::string format_not_utf8_warning(std::string_view encoding)
{
    std::string out = "the file's text is not UTF-8; names and other text were decoded as ";
    out += encoding;
    out += " \u2014 the encoding its letters best fit \u2014 and show the wrong letters if that guess is wrong";
    return out;
}

std::string redecode_latin1_text(std::string_view encoding, std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    bool ascii = true;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        // A larger code would lose its high bits in the cast to a byte below.
        if (step.code > 0xFF) return std::string(text);
        if (step.code >= 0x80) ascii = false;
        bytes.push_back(static_cast<std::uint8_t>(step.code));
        i += step.length;
    }
    if (ascii) return std::string(text);
    return decode_with_encoding(bytes, encoding);
}

}  // namespace morvalden
