#pragma once
// The open pipeline behind morvalden_open and morvalden_open_memory, over a
// given reader catalog. Each returns a new document, or null with the calling
// thread's last error set; the last error is never cleared.

#include <cstddef>
#include <cstdint>

#include "capi/lib/format_catalog.h"
#include "morvalden/morvalden.h"

namespace morvalden {

MorvaldenDocument* open_path(const char* path, const MorvaldenOpenOptions* options, const FormatCatalog& catalog);

MorvaldenDocument* open_memory(const std::uint8_t* data, std::size_t length, const char* format,
                               const MorvaldenOpenOptions* options, const FormatCatalog& catalog);

}  // namespace morvalden
