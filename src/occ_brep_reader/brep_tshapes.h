#pragma once
// The shape table of a .brep text and the root reference after it. The file
// numbers shapes backwards (1 is the last entry written); references are kept as
// written until the whole table is read and then turned into positions.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "occ_brep_reader/brep_tokens.h"
#include "occ_brep_reader/occ_brep_file.h"

namespace morvalden {

std::vector<OccShape> read_brep_tshapes(BrepTokens& tokens, std::uint64_t count, std::uint32_t version);

// Never fails: anything unreadable means no root.
std::optional<OccShapeRef> read_brep_root(BrepTokens& tokens, std::uint64_t count);

std::optional<OccShapeKind> brep_shape_kind_from_code(std::string_view code) noexcept;

}  // namespace morvalden
