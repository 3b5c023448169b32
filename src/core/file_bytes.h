#pragma once
// Reading files whole into memory. The model is read, not mapped: a mapping of a
// file that another process truncates would fault in the host.

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace morvalden {

using FileBytes = std::variant<std::vector<std::uint8_t>, std::error_code>;

// The whole file, whatever its kind (a pipe works too).
FileBytes read_whole_file(const std::string& path);

// Only a regular file of at most max_bytes: a device or a FIFO is refused
// without blocking (EINVAL), a larger file gives EFBIG.
FileBytes read_regular_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace morvalden
