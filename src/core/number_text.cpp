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

// The shortest round-trip digits of a finite value in to_chars' scientific form
// ("-1.2345e+03"), taken apart: sign, digits without the point, decimal exponent.
struct ShortestDigits {
    char text[48];
    bool negative = false;
    const char* digits = nullptr;  // the first digit; the point, when any, follows it
    int count = 0;                 // digits, the point not counted
    int exponent = 0;
};

template <class T>
void split_shortest(T value, ShortestDigits& d)
{
    const char* end = std::to_chars(d.text, d.text + sizeof d.text, value, std::chars_format::scientific).ptr;
    const char* p = d.text;
    d.negative = *p == '-';
    if (d.negative) ++p;
    d.digits = p;
    const char* e = p;
    while (*e != 'e') ++e;
    d.count = static_cast<int>(e - p) - (e - p > 1 ? 1 : 0);
    const bool negative_exponent = e[1] == '-';
    int exponent = 0;
    for (const char* q = e + 2; q < end; ++q) exponent = exponent * 10 + (*q - '0');
    d.exponent = negative_exponent ? -exponent : exponent;
}

// The i-th digit of the shortest digits (0 is the one before the point).
inline char digit_at(const ShortestDigits& d, int i) { return i == 0 ? d.digits[0] : d.digits[i + 1]; }

// Positional form of the shortest digits. to_chars' own fixed form is not used:
// it prints the exact integer part (1e23 as 99999999999999991611392), not the
// shortest digits followed by zeros. Composed in a local buffer, appended once.
template <class T>
void append_decimal(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    ShortestDigits d;
    split_shortest(value, d);
    // At most a sign, "0.", 323 zeros and 17 digits, or 309 digits of a whole number.
    char buffer[400];
    char* o = buffer;
    if (d.negative) *o++ = '-';
    if (d.exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = -1; i > d.exponent; --i) *o++ = '0';
        for (int i = 0; i < d.count; ++i) *o++ = digit_at(d, i);
    } else {
        for (int i = 0; i <= d.exponent; ++i) *o++ = i < d.count ? digit_at(d, i) : '0';
        if (d.count > d.exponent + 1) {
            *o++ = '.';
            for (int i = d.exponent + 1; i < d.count; ++i) *o++ = digit_at(d, i);
        }
    }
    out.append(buffer, o);
}

// to_chars' scientific form with the exponent's "+" and leading zeros dropped,
// rewritten in place and appended once.
template <class T>
void append_scientific(std::string& out, T value)
{
    if (append_non_finite(out, value)) return;
    char text[48];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    char* e = end - 1;
    while (*e != 'e') --e;
    char* o = e + 1;
    const char* q = e + 1;
    if (*q == '-') *o++ = *q;
    ++q;  // the sign is always written
    while (q + 1 < end && *q == '0') ++q;
    while (q < end) *o++ = *q++;
    out.append(text, o);
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals)
{
    char buffer[400];  // the largest double in fixed notation has 309 digits
    const int precision = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    out.append(buffer, result.ptr);
}

void append_number(std::string& out, double value) { append_with_to_chars(out, value); }
void append_number(std::string& out, float value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::int64_t value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::uint64_t value) { append_with_to_chars(out, value); }

void append_shortest_decimal(std::string& out, double value) { append_decimal(out, value); }
void append_shortest_decimal(std::string& out, float value) { append_decimal(out, value); }
void append_shortest_scientific(std::string& out, double value) { append_scientific(out, value); }
void append_shortest_scientific(std::string& out, float value) { append_scientific(out, value); }

}  // namespace morvalden
