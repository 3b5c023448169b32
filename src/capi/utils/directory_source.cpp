/*
 * Joins a side file's name to the model's directory and reads the result within the size limit.
 */
#include "capi/utils/directory_source.h"

#include "core/file_bytes.h"

namespace morvalden {

std::optional<std::vector<std::uint8_t>> DirectoryFileSource::read(std::string_view name) const
{
    // A NUL byte would end the path early in a C file call.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string path;
    if (name.front() == '/' || directory_.empty()) {
        path = name;
    } else {
        path = directory_;
        // "scenes" and "scenes/" both give "scenes/a.scad".
        if (path.back() != '/') path += '/';
        path += name;
    }
    FileBytes bytes = read_regular_file(path, kMaxSideFileBytes);
    if (auto* content = std::get_if<std::vector<std::uint8_t>>(&bytes)) return std::move(*content);
    return std::nullopt;
}

}  // namespace morvalden
