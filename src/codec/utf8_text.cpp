/*
 * Decodes, checks, repairs and writes UTF-8. next_utf8 holds the rules for what is well-formed,
 * and the validity check, the error message and the repair advance by the length it returns, which
 * is at least 1, so their loops end on any input. The checks pass over ASCII in blocks before they
 * decode single characters. append_utf8 is the reverse direction and puts U+FFFD in place of a
 * code that UTF-8 cannot hold.
 */
#include "codec/utf8_text.h"

#include <cstdint>
#include <cstring>

#include "core/number_text.h"

namespace morvalden {
namespace {

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

}  // namespace

// The lead byte fixes the length and the top bits, and each further byte adds six: E2 82 AC goes
// from 0x2 to 0x82 to 0x20AC. The caller must keep at below the size, as the lead is read
// unchecked.
Utf8Step next_utf8(std::string_view text, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t code = 0;
    // The range of the second byte excludes overlong forms, surrogates and code
    // points above U+10FFFF, so such sequences end after their lead byte.
    unsigned char second_lo = 0x80, second_hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) second_lo = 0xA0;
        if (lead == 0xED) second_hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) second_lo = 0x90;
        if (lead == 0xF4) second_hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 and F5 to FF cannot start a sequence, so just the one
        // byte is consumed.
        return {kReplacementCharacter, 1, false};
    }

    std::size_t i = 1;
    for (; i < length; ++i) {
        if (at + i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[at + i]);
        const bool fits = i == 1 ? (c >= second_lo && c <= second_hi) : is_continuation(c);
        if (!fits) break;
        code = (code << 6) | (c & 0x3F);
    }
    // i counts the lead and the bytes that fitted; the one that did not is left for the next call.
    // E2 82 41 gives length 2, and 41 is then read as "A".
    if (i < length) return {kReplacementCharacter, i, false};
    return {code, length, true};
}

bool is_ascii(std::string_view text) noexcept
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        // Bits are only gathered here and tested once at the end; the tail bytes go into the low
        // byte, which the mask covers too.
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & kHighBits) == 0;
}

bool is_valid_utf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        // Whole files are checked before parsing: pass runs of ASCII 32 bytes
        // at a time, then eight.
        while (text.size() - i >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + i, sizeof words);
            // A set top bit somewhere in the block ends the wide steps without telling where; the
            // loops below close in on it.
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) break;
            i += 32;
        }
        while (text.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == text.size()) break;
        // The last block may begin with ASCII before its first high byte, and such bytes are
        // passed singly.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = next_utf8(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::optional<std::string> utf8_error(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of a typical text, are passed 32 bytes at a
        // time, then eight.
        while (text.size() - i >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + i, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) break;
            i += 32;
        }
        while (text.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == text.size()) break;
        const Utf8Step step = next_utf8(text, i);
        if (step.valid) {
            i += step.length;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // Without this test a byte such as FF at the very end would be called incomplete, though
        // no further bytes could complete it.
        const bool starts_sequence = lead >= 0xC2 && lead <= 0xF4;
        std::string m;
        // The text ended before a misfit was found: "ab" followed by E2 82 is incomplete from
        // index 2, while the same bytes followed by "c" are an invalid sequence of 2 bytes from
        // index 2.
        if (starts_sequence && i + step.length == text.size()) {
            m = "incomplete utf-8 byte sequence from index ";
        } else {
            m = "invalid utf-8 sequence of ";
            append_number(m, static_cast<std::uint64_t>(step.length));
            m += " bytes from index ";
        }
        append_number(m, static_cast<std::uint64_t>(i));
        return m;
    }
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t code)
{
    // Replaced before the length is chosen, so surrogates never reach the three-byte branch;
    // callers such as the UTF-16 decoder rely on this.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacementCharacter;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string repair_utf8(std::string_view text)
{
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD, so the result
    // can be longer than the input.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        if (step.valid) out.append(text.substr(i, step.length));
        else append_utf8(out, kReplacementCharacter);
        i += step.length;
    }
    return out;
}

}  // namespace morvalden
