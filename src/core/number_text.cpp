#include "core/number_text.h"

#include <charconv>

namespace morvalden {
namespace {

template <class T>
void append_with_to_chars(std::string& out, T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void append_number(std::string& out, double value) { append_with_to_chars(out, value); }
void append_number(std::string& out, float value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::int64_t value) { append_with_to_chars(out, value); }
void append_number(std::string& out, std::uint64_t value) { append_with_to_chars(out, value); }

}  // namespace morvalden
