#pragma once
// Locale-free number text for outputs and messages: the shortest text that reads
// back to the same value (std::to_chars), never printf or iostreams.

#include <cstdint>
#include <string>

namespace morvalden {

void append_number(std::string& out, double value);
void append_number(std::string& out, float value);
void append_number(std::string& out, std::int64_t value);
void append_number(std::string& out, std::uint64_t value);
inline void append_number(std::string& out, int value) { append_number(out, static_cast<std::int64_t>(value)); }
inline void append_number(std::string& out, unsigned value) { append_number(out, static_cast<std::uint64_t>(value)); }

// Fixed notation with `decimals` digits after the point (at most 17), the
// exact binary value rounded half to even: "3", "0.50", "-0".
void append_fixed(std::string& out, double value, int decimals);

template <class T>
std::string number_text(T value)
{
    std::string out;
    append_number(out, value);
    return out;
}

// The two fixed number forms of the file writers and kernel messages. Both use the
// fewest significant digits that read back to the same value at the value's own
// width (32 or 64 bits), "-" on every negative value including -0, and the words
// NaN, inf and -inf for the values that have no digits.
//
// Decimal: positional, never an exponent, no trailing ".0": 1, 0.5, 0.0000001, and
// 1e21 as a 1 followed by 21 zeros.
void append_shortest_decimal(std::string& out, double value);
void append_shortest_decimal(std::string& out, float value);
// Scientific: one digit, an optional point and the other digits, "e" and the
// exponent without "+" or leading zeros: 1e0, 5e-1, 1.2345e3, 0e0, -0e0.
void append_shortest_scientific(std::string& out, double value);
void append_shortest_scientific(std::string& out, float value);

}  // namespace morvalden
