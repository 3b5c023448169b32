#pragma once
// express-compile --embed: the C++ source that embeds the built-in schema blobs
// with the map of each (express/blob_layout.h) and its entity-name index, so
// that the library opens a built-in schema by reading constant data in place.

#include <string>
#include <vector>

namespace morvalden {

// The source for the blob files in `paths`, in built-in table order, or throws
// InternalError naming a file that cannot be read or is refused as a blob.
std::string embedded_blobs_source(const std::vector<std::string>& paths);

}  // namespace morvalden
