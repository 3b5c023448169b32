#pragma once
// Pieces of compact JSON text (no white space anywhere), for writers that
// assemble their JSON from fixed texts in a fixed member order.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace morvalden {

// A quoted string: tab, line feed, carriage return, quote and backslash by their
// short escapes, other characters below U+0020 as \u00XX (lower-case hex), all
// else as UTF-8. Ill-formed UTF-8 becomes U+FFFD: the text must stay valid JSON.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// A 32-bit float in its shortest decimal form; NaN and infinities, which JSON
// cannot spell, as 0.
void append_json_float(std::string& out, float value);

// Arrays: [1,2,3].
std::string json_float_list(std::span<const float> values);
std::string json_index_list(std::span<const std::size_t> values);

}  // namespace morvalden
