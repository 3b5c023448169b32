#pragma once
// Decimal text that std::from_chars reports out of range: it leaves the value
// unset, yet the nearest double is still known from the position of the
// leading significant digit. Shared by the text readers (exchange files, IGES).

#include <string_view>

namespace morvalden {

// `digits_and_exponent`: digits, an optional point and digits, an optional
// exponent (e or E, a sign, digits); the number's sign comes in `negative`.
// Gives an infinity when the leading digit stands left of the point, else a
// zero, with that sign.
double out_of_range_decimal(std::string_view digits_and_exponent, bool negative) noexcept;

}  // namespace morvalden
