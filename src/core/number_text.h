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

template <class T>
std::string number_text(T value)
{
    std::string out;
    append_number(out, value);
    return out;
}

}  // namespace morvalden
