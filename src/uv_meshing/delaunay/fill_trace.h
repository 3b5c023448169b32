#pragma once
// The one-line "[filldbg]" trace of the Delaunay face fill, switched on by the
// environment variable MORVALDEN_FILLDBG (any value that is valid UTF-8, the
// empty one included). The variable is read on every call.

#include <cstdint>
#include <string>

namespace morvalden {

struct FillTraceCounts {
    std::uint64_t boundary = 0;  // the summed lengths of all loops
    std::int64_t interior = 0;   // points minus boundary (negative when loops repeat points)
    std::uint64_t u_params = 0;
    std::uint64_t v_params = 0;
    double world_u = 0.0;
    double world_v = 0.0;
};

bool fill_trace_enabled();

// "[filldbg] boundary=B interior=I us=U vs=V world=(WU,WV)\n", the world
// lengths in fixed point with two decimals, locale-free.
std::string fill_trace_line(const FillTraceCounts& counts);

// Writes the line to standard error in one write, so lines from threads
// filling at once do not interleave.
void write_fill_trace(const FillTraceCounts& counts);

}  // namespace morvalden
