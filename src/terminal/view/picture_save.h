#pragma once
// Saving a picture file in the current directory without ever writing through
// a link someone planted under the target name: the bytes go to a new file of
// a fresh name, which is then renamed over the target.

#include <optional>
#include <string>
#include <string_view>

namespace morvalden::terminal {

inline constexpr std::string_view kSavedPictureName = "morvalden-view.png";

// The system's error description on failure, else none. A half-written file
// never replaces the target.
std::optional<std::string> save_file_replacing(const std::string& path, std::string_view bytes);

}  // namespace morvalden::terminal
