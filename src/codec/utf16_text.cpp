/*
 * Converts UTF-16 code units to UTF-8 one unit at a time. A high surrogate is held in the decoder
 * until the next unit shows whether it has a partner, so finish must follow the last push or a
 * held one is lost.
 */
#include "codec/utf16_text.h"

#include "codec/utf8_text.h"

namespace morvalden {
namespace {

bool is_high_surrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void Utf16Decoder::push(std::string& out, char16_t unit)
{
    if (pending_high_ != 0) {
        if (is_low_surrogate(unit)) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            const char32_t code = 0x10000 + ((char32_t{pending_high_} - 0xD800) << 10) + (char32_t{unit} - 0xDC00);
            pending_high_ = 0;
            append_utf8(out, code);
            return;
        }
        // The unpaired high surrogate is replaced, and the current unit is then handled on its
        // own, as it may be a high surrogate that starts a new pair.
        pending_high_ = 0;
        append_utf8(out, kReplacementCharacter);
    }
    if (is_high_surrogate(unit)) {
        pending_high_ = unit;
    } else {
        // A lone low surrogate becomes U+FFFD inside append_utf8.
        append_utf8(out, unit);
    }
}

void Utf16Decoder::finish(std::string& out)
{
    if (pending_high_ != 0) append_utf8(out, kReplacementCharacter);
    pending_high_ = 0;
}

std::string utf16_bytes_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 4);
    Utf16Decoder decoder;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = bytes[i];
        const auto b = bytes[i + 1];
        const auto unit = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
        decoder.push(out, unit);
    }
    decoder.finish(out);
    return out;
}

}  // namespace morvalden
