#pragma once
// The 18 schemas built into the library, in their fixed order: the name each
// is registered under, the published EXPRESS text its blob is compiled from,
// and the counts that text's schema holds, as a check on a rebuilt blob. The
// blobs themselves are embedded by the registry library (express/registry).

#include <cstddef>
#include <span>
#include <string_view>

namespace morvalden {

struct BuiltinSchemaRow {
    std::string_view name;         // as registered (mixed case where the text declares it so)
    std::string_view source_file;  // the published text's file name
    std::size_t entities = 0;
    std::size_t types = 0;
    std::size_t reference_blob_bytes = 0;  // the size of the first build's blob, for comparison only
};

std::span<const BuiltinSchemaRow> builtin_schema_rows() noexcept;

}  // namespace morvalden
