#pragma once
// The embedded blobs of the built-in schemas (express/builtin_schema_table.h),
// one per row, and each blob's map with its entity-name index, worked out when
// the library is built: express-compile --embed writes them from
// builtin/<row>.xexp as constant data, so a built-in schema is opened with
// no scan, copy or hashing of its names.

#include <cstddef>
#include <cstdint>
#include <span>

#include "express/blob_layout.h"

namespace morvalden {

// The blob of row `row`; empty for a row outside the table.
std::span<const std::uint8_t> builtin_schema_blob(std::size_t row) noexcept;

// The map of that blob, its spans into static data; null for a row outside the table.
const BlobLayout* builtin_schema_layout(std::size_t row) noexcept;

}  // namespace morvalden
