#pragma once
// The accumulated transform of an entity: its transformation matrix entity
// (type 124), that one's own matrix, and so on up the chain.

#include <cstdint>
#include <optional>

#include "core/transform.h"
#include "iges_reader/iges_file.h"

namespace morvalden {

// Identity without a pointer. Each matrix of the chain applies after the ones
// before it (the entity's own first). The chain stops at a DE number the file
// lacks, at an entity that is not a matrix, and at a matrix met before.
Transform iges_entity_transform(const IgesFile& file, std::optional<std::uint64_t> matrix_pointer);

// The matrix of one type 124 entity; R11, R22 and R33 default to 1, the rest to 0.
Transform iges_matrix_of(const IgesEntity& matrix) noexcept;

}  // namespace morvalden
