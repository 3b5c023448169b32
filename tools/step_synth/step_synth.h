#pragma once
// A large exchange file for benchmarks: the DATA sections of the given models,
// replicated with renumbered instances until the file reaches the requested
// size. Each copy shifts every #number, definitions and references alike, past
// the largest number of the copies before it, so the copies stay
// self-contained and the numbers unique. Strings, binary literals and comments
// are copied untouched.

#include <cstdint>
#include <string>
#include <vector>

namespace morvalden {

// False when no model could be read or the output not written.
bool write_synthetic_step(const std::string& output, std::uint64_t target_bytes, const std::vector<std::string>& models);

}  // namespace morvalden
