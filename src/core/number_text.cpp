#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace morvalden {
namespace {

template <class T>
void append_with_to_chars(std::string& out, T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// NaN of either sign is spelled the same; to_chars would write "-nan".
template <class T>
bool append_non_finite(std::string& out, T value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

template <class T>
void append_decimal(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    // The longest positional double is the smallest subnormal: "0.", 323 zeros and
    // its digits; a sign and room to spare make 400.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

template <class T>
void append_scientific(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // to_chars writes the exponent as e+05 or e-05: drop the "+" and the leading zeros.
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    out.append(text.substr(0, e + 1));
    std::size_t i = e + 1;
    if (text[i] == '-') out += text[i++];
    else if (text[i] == '+') ++i;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out.append(text.substr(i));
}

}  // namespace

void append_number(std::string& out, double value) { append_with_to_chars(out, value); }
void append_number(std::string& out, float value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::int64_t value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::uint64_t value) { append_with_to_chars(out, value); }

void append_shortest_decimal(std::string& out, double value) { append_decimal(out, value); }
void append_shortest_decimal(std::string& out, float value) { append_decimal(out, value); }
void append_shortest_scientific(std::string& out, double value) { append_scientific(out, value); }
void append_shortest_scientific(std::string& out, float value) { append_scientific(out, value); }

}  // namespace morvalden
