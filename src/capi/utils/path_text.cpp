/*
 * Cuts paths at '/' and '.' purely as text, without asking the file system; the views returned
 * point into the caller's path.
 */
#include "capi/utils/path_text.h"

namespace morvalden {

std::string_view last_path_component(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> file_extension(std::string_view path) noexcept
{
    const std::string_view name = last_path_component(path);
    // Without this the second dot would count as a separator and give an empty extension.
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view parent_directory(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // "/a" gives "/", not the empty text that means no directory.
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace morvalden
