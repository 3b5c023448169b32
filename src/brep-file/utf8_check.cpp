/*
 * Walks the bytes one sequence at a time and stops at the first fault. The lead byte gives the
 * sequence length and the range of the second byte. The index moves on only past a complete
 * sequence, so at a fault it equals the length of the valid prefix.
 */
#include "brep-file/utf8_check.h"

#include "core/number_text.h"

namespace morvalden {
namespace {

// The allowed range of the second byte after a lead byte (the later bytes are
// always 0x80..0xBF); this is where overlong forms, surrogates and values past
// U+10FFFF are caught.
struct SecondRange {
    std::uint8_t lo;
    std::uint8_t hi;
};

SecondRange second_range(std::uint8_t lead) noexcept
{
    if (lead == 0xE0) return {0xA0, 0xBF};
    if (lead == 0xED) return {0x80, 0x9F};
    if (lead == 0xF0) return {0x90, 0xBF};
    if (lead == 0xF4) return {0x80, 0x8F};
    return {0x80, 0xBF};
}

// Zero marks a byte that cannot start a sequence: a continuation byte, 0xC0 or 0xC1 (which could
// only begin overlong forms), or 0xF5 and above.
int sequence_length(std::uint8_t lead) noexcept
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const int length = sequence_length(lead);
        std::size_t good = 1;  // bytes of the sequence accepted so far
        bool bad = length == 0;
        for (int k = 1; !bad && k < length; ++k) {
            // Reached only while the bytes so far fit, so E2 82 at the end of the input is
            // incomplete, but E2 41 is invalid.
            if (i + static_cast<std::size_t>(k) >= n) {
                std::string m = "incomplete utf-8 byte sequence from index ";
                append_number(m, static_cast<std::uint64_t>(i));
                return m;
            }
            const std::uint8_t b = bytes[i + static_cast<std::size_t>(k)];
            const SecondRange r = k == 1 ? second_range(lead) : SecondRange{0x80, 0xBF};
            if (b < r.lo || b > r.hi) {
                bad = true;
            } else {
                ++good;
            }
        }
        // For 41 E2 82 41, 0x82 is accepted and the last 0x41 is not, which gives 2 bytes from
        // index 1.
        if (bad) {
            std::string m = "invalid utf-8 sequence of ";
            append_number(m, static_cast<std::uint64_t>(good));
            m += " bytes from index ";
            append_number(m, static_cast<std::uint64_t>(i));
            return m;
        }
        i += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

}  // namespace morvalden
