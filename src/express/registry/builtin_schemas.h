#pragma once
// The embedded blobs of the built-in schemas (express/builtin_schema_table.h),
// one per row, generated at build time from builtin/<row>.xexp.

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvalden {

// The blob of row `row`; empty for a row outside the table.
std::span<const std::uint8_t> builtin_schema_blob(std::size_t row) noexcept;

}  // namespace morvalden
