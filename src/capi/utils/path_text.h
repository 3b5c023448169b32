#pragma once
// File-name pieces as the open pipeline reads them.

#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

// The last '/'-separated component.
std::string_view last_path_component(std::string_view path) noexcept;

// The text after the last '.' of the last component; none when it has no '.',
// when its only '.' is its first character, or when it is "..". "part." gives "".
std::optional<std::string_view> file_extension(std::string_view path) noexcept;

// The directory part ("" when the path has none).
std::string_view parent_directory(std::string_view path) noexcept;

// ASCII letters lowered, other bytes unchanged.
std::string ascii_lowercase(std::string_view text);

}  // namespace morvalden
