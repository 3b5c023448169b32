#pragma once
// Pieces of terminal replies and reports: a field between a prefix and a
// terminator, and the decimal numbers of a ";"-separated parameter list.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvalden::terminal {

// The text between the first occurrence of `prefix` and the next `terminator`
// after it; none when either is missing. Later occurrences of the prefix are
// not examined.
std::optional<std::string_view> find_reply_field(std::string_view text, std::string_view prefix, char terminator);

// The values of the ";"-separated pieces that are decimal numbers (an optional
// "+", then digits only, at most 4294967295), in order; other pieces and empty
// ones are skipped.
std::vector<std::uint32_t> collect_reply_numbers(std::string_view field);

}  // namespace morvalden::terminal
