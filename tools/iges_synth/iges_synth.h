#pragma once
// A large IGES file for benchmarks: the directory entries and parameter
// records of one model, copied until the file holds the requested number of
// entities. Each copy shifts its DE numbers past those of the copies before
// it, and with them every pointer of its parameter records (the constituents
// of composite curves, the curves and surfaces of trimmed surfaces and curves
// on surfaces, the members of associativities, the matrices and colours of its
// directory entries), so the copies stay self-contained. Parameter cards are
// written anew, 64 columns each, and numbered in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

// The text of the synthetic file; none when the model holds no entity.
std::optional<std::string> synthetic_iges_text(std::string_view model, std::uint64_t entities);

// False when the model cannot be read, holds no entity, or the output cannot be written.
bool write_synthetic_iges(const std::string& output, std::uint64_t entities, const std::string& model);

}  // namespace morvalden
