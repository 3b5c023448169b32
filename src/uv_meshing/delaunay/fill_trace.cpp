#include "uv_meshing/delaunay/fill_trace.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "codec/utf8_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

void append_fixed_two(std::string& out, double value)
{
    // Room for the 309 integer digits of the largest double.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.append(buffer, result.ptr);
}

}  // namespace

bool fill_trace_enabled()
{
    const char* value = std::getenv("MORVALDEN_FILLDBG");
    return value != nullptr && is_valid_utf8(value);
}

std::string fill_trace_line(const FillTraceCounts& counts)
{
    std::string line = "[filldbg] boundary=";
    append_number(line, counts.boundary);
    line += " interior=";
    append_number(line, counts.interior);
    line += " us=";
    append_number(line, counts.u_params);
    line += " vs=";
    append_number(line, counts.v_params);
    line += " world=(";
    append_fixed_two(line, counts.world_u);
    line += ',';
    append_fixed_two(line, counts.world_v);
    line += ")\n";
    return line;
}

void write_fill_trace(const FillTraceCounts& counts)
{
    // One write(2) of the whole line on the descriptor itself: a line under the
    // pipe buffer size arrives in one piece even when several processes or
    // threads share the stream. A short write is finished, never repeated.
    const std::string line = fill_trace_line(counts);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a trace never fails the fill
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace morvalden
