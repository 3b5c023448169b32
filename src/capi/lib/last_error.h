#pragma once
// The per-thread last error of the C interface.

#include <string_view>

namespace morvalden {

// Replaces the calling thread's last error. A text holding a NUL byte is stored
// as "error"; when even that cannot be stored, "out of memory" is reported.
void set_last_error(std::string_view text) noexcept;

// "operation: text", for failures caught at the boundary.
void set_last_error(std::string_view operation, std::string_view text) noexcept;

// Forgets the calling thread's last error: last_error_text() gives null again.
// The text stays allocated, so a pointer a host still holds remains readable.
void clear_last_error() noexcept;

// The text, or null when none was ever set on this thread (or it was cleared).
const char* last_error_text() noexcept;

}  // namespace morvalden
