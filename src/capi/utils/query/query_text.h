#pragma once
// Text rules of the node query: letter case folded by the full Unicode
// lower-case mapping (with the Greek final sigma), White_Space trimming, and
// reading a text as a number the way a float parser does.

#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

// The full Unicode lower-case form of a UTF-8 text (ICU's root-locale mapping,
// which lowers a final capital sigma to U+03C2). ASCII texts take a fast path;
// an ill-formed sequence is copied as it is.
std::string unicode_lowercase(std::string_view text);

// True when the texts are equal once ASCII letters are lowered (keywords, field names).
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

// True when the two texts have the same lower-case form.
bool text_eq_ignore_case(std::string_view a, std::string_view b);

// Decimal forms with an optional sign, point and exponent ("1", "-2.5", ".5",
// "5.", "1e-3", "+7"), and the words inf, infinity and nan in any letter case;
// none for anything else (no white space, no hexadecimal). Too large a value
// reads as an infinity, too small a one as zero.
std::optional<double> read_float_text(std::string_view text);

}  // namespace morvalden
