#include "express/registry/schema_file.h"

#include <system_error>

#include "codec/utf8_text.h"
#include "core/file_bytes.h"

namespace morvalden {

std::variant<std::string, ExpressIoError> read_schema_file(const std::string& path)
{
    // Only a regular file: a FIFO or a device named in place of a schema would
    // block the first lookup or never end.
    FileBytes bytes = read_regular_file(path, kMaxSchemaFileBytes);
    if (const auto* error = std::get_if<std::error_code>(&bytes)) return ExpressIoError{error->message()};
    const auto& content = std::get<std::vector<std::uint8_t>>(bytes);
    std::string text(content.begin(), content.end());
    if (!is_valid_utf8(text)) return ExpressIoError{"stream did not contain valid UTF-8"};
    return text;
}

}  // namespace morvalden
