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

// The shortest round-trip digits and the decimal exponent of a finite value, as
// to_chars writes them in scientific form: "-1.2345e+03" gives negative, "12345", 3.
struct ShortestDigits {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int exponent = 0;
};

template <class T>
ShortestDigits shortest_digits(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    ShortestDigits d;
    const char* p = buffer;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    ++p;
    const bool negative_exponent = *p == '-';
    ++p;  // the sign is always written
    for (; p < result.ptr; ++p) d.exponent = d.exponent * 10 + (*p - '0');
    if (negative_exponent) d.exponent = -d.exponent;
    return d;
}

// Positional form of the shortest digits. to_chars' own fixed form is not used:
// it prints the exact integer part (1e23 as 99999999999999991611392), not the
// shortest digits followed by zeros.
template <class T>
void append_decimal(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return;
    }
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
}

template <class T>
void append_scientific(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'e';
    append_with_to_chars(out, d.exponent);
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
