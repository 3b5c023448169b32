#pragma once
// The per-thread last error of the viewer's C interface.

#include <string_view>

namespace morvalden::terminal {

// Stores prefix + detail as the thread's last error; NUL bytes become spaces so
// the C text is never cut short. Never throws: when memory runs out the text
// becomes "out of memory".
void set_viewer_last_error(std::string_view prefix, std::string_view detail = {}) noexcept;

void clear_viewer_last_error() noexcept;

// Never null; "" when nothing failed.
const char* viewer_last_error() noexcept;

}  // namespace morvalden::terminal
