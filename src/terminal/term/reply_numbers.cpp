/*
 * Cuts fields out of terminal replies and reads their numbers, skipping what does not parse
 * instead of failing the whole field.
 */
#include "terminal/term/reply_numbers.h"

#include <charconv>

namespace morvalden::terminal {
namespace {

std::optional<std::uint32_t> parse_decimal(std::string_view piece)
{
    // from_chars takes no "+", so one is removed here; a second one, as in "++4", fails the digit
    // check.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // All digits can still overflow: 4294967296 gives none rather than a wrapped value.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string_view> find_reply_field(std::string_view text, std::string_view prefix, char terminator)
{
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t begin = at + prefix.size();
    const std::size_t end = text.find(terminator, begin);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(begin, end - begin);
}

std::vector<std::uint32_t> collect_reply_numbers(std::string_view field)
{
    std::vector<std::uint32_t> numbers;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = field.find(';', begin);
        const std::string_view piece = field.substr(begin, end == std::string_view::npos ? field.npos : end - begin);
        // Skipped pieces leave no gap: "1;;3" gives 1 and 3, so a caller that relies on positions
        // must check the count.
        if (const auto n = parse_decimal(piece)) numbers.push_back(*n);
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return numbers;
}

}  // namespace morvalden::terminal
