#pragma once
// Reading a schema file registered by path, when its entry is first compiled.

#include <cstdint>
#include <string>
#include <variant>

#include "express/express_schema.h"

namespace morvalden {

// The largest published schema text is about 2 MB; a file far beyond that is not one.
inline constexpr std::uint64_t kMaxSchemaFileBytes = std::uint64_t{256} << 20;

// The whole file as UTF-8 text; ExpressIoError with the system's text when it
// cannot be read (a file that is not regular, or larger than
// kMaxSchemaFileBytes, is refused), or "stream did not contain valid UTF-8".
std::variant<std::string, ExpressIoError> read_schema_file(const std::string& path);

}  // namespace morvalden
