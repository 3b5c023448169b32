/*
 * Cuts IGES text into card images and picks column ranges out of them. Each line passes through
 * char_offset to find its 73rd character, which decides whether it is a card, and the rest of the
 * line becomes the sequence number. Cards hold views into the caller's text, which must therefore
 * outlive them.
 */
#include "iges_reader/iges_cards.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/number_text.h"
#include "iges_reader/iges_value.h"

namespace morvalden {
namespace {

constexpr std::size_t kCardColumns = 72;

// Byte offset of character `index` (0-based) of valid UTF-8 text, or npos when
// the text holds no more than `index` characters.
std::size_t char_offset(std::string_view text, std::size_t index) noexcept
{
    // Card images are ASCII almost always: the bytes are the characters. One
    // test over the whole run (no early exit) lets the compiler take it in
    // wide steps.
    const std::size_t ascii_end = std::min(text.size(), index + 1);
    if (is_ascii(text.substr(0, ascii_end))) {
        // The run is cut at index + 1 bytes, so reaching that length proves the character exists;
        // a shorter run means the text ended first.
        if (ascii_end == index + 1) return index;
        return std::string_view::npos;
    }
    std::size_t at = 0;
    while (at < ascii_end && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    // The leading ASCII bytes count one character each, so decoding starts at the first wider one.
    // With a two-byte character followed by "ab", index 1 gives byte 2 and index 2 gives byte 3.
    std::size_t chars = at;
    while (at < text.size()) {
        if (chars == index) return at;
        at += next_utf8(text, at).length;
        ++chars;
    }
    return std::string_view::npos;
}

bool blank_line(std::string_view line) noexcept
{
    for (char c : line) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (static_cast<unsigned char>(c) < 0x80) return false;
        // The first non-ASCII byte hands the whole line to the slower Unicode trim, which decides
        // alone.
        return trim_unicode_white_space(line).empty();
    }
    return true;
}

std::optional<IgesSection> section_of(char letter) noexcept
{
    switch (letter) {
    case 'S': case 's': return IgesSection::Start;
    case 'G': case 'g': return IgesSection::Global;
    case 'D': case 'd': return IgesSection::Directory;
    case 'P': case 'p': return IgesSection::Parameter;
    case 'T': case 't': return IgesSection::Terminate;
    default: return std::nullopt;
    }
}

// Returns nothing for an empty field, a lone plus sign, any non-digit or a value beyond 64 bits;
// the caller then falls back to the card's position.
std::optional<std::uint64_t> sequence_number(std::string_view field) noexcept
{
    field = trim_iges_white_space(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n * 10 + digit cannot wrap: 18446744073709551615 is
        // accepted, one more is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace

std::optional<std::string> split_iges_cards_into(std::string_view text, IgesCardList& cards)
{
    // Needed for more than reuse of the list: cards.empty() serves below as the test for whether a
    // first card has been seen.
    cards.clear();
    // An estimate of 80 columns and a newline per card, so 8100 bytes reserve 101 entries. Shorter
    // lines may still make the list grow.
    cards.reserve(text.size() / 81 + 1);
    std::uint64_t line_number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps past the newline; on a last line without one this lands beyond the text and ends
        // the loop.
        at = end + 1;
        ++line_number;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (blank_line(line)) continue;

        const std::size_t letter_at = char_offset(line, kCardColumns);
        // Looking at a single byte is enough: the section letters are ASCII, and no byte of a
        // multi-byte UTF-8 character can equal one.
        const std::optional<IgesSection> section =
            letter_at != std::string_view::npos ? section_of(line[letter_at]) : std::nullopt;
        if (!section) {
            if (cards.empty()) continue;
            std::string message = "line ";
            append_number(message, line_number);
            message += " is not an IGES card";
            return message;
        }
        const std::string_view field = line.substr(letter_at + 1);
        // Taken before the push, so a third card without a readable number gets 3.
        const std::uint64_t position = static_cast<std::uint64_t>(cards.size()) + 1;
        cards.push_back({line.substr(0, letter_at), sequence_number(field).value_or(position), *section});
    }
    if (cards.empty()) return std::string("no IGES cards in this file");
    return std::nullopt;
}

std::variant<std::vector<IgesCard>, std::string> split_iges_cards(std::string_view text)
{
    IgesCardList cards;
    if (std::optional<std::string> error = split_iges_cards_into(text, cards)) return std::move(*error);
    // Copies the card records into a vector with the standard allocator; the text they view is not
    // copied.
    return std::vector<IgesCard>(cards.begin(), cards.end());
}

std::string_view iges_columns(std::string_view card_text, std::size_t first, std::size_t last) noexcept
{
    // Refusing column 0 also keeps first - 1 from wrapping below.
    if (first == 0 || last < first) return {};
    // A card's text is 72 characters: 72 bytes mean one byte each.
    if (card_text.size() == kCardColumns) {
        if (first > kCardColumns) return {};
        // Columns 65 to 80 start at byte 64 and, with the end capped at 72, give 8 characters.
        return card_text.substr(first - 1, std::min(last, kCardColumns) - (first - 1));
    }
    const std::size_t begin = char_offset(card_text, first - 1);
    if (begin == std::string_view::npos) return {};
    // As a 0-based index, `last` names the character just after the range, so its offset is the
    // exclusive end. When there is none, the range runs to the end of the text.
    const std::size_t end = char_offset(card_text, last);
    return card_text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

}  // namespace morvalden
