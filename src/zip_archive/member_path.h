#pragma once
// Paths of archive members. Archives written on other systems use '\' as well
// as '/', and "." and ".." segments, so every name is compared in one normal
// form. A reference from inside the archive (an include of a model) resolves
// against its model's folder but may never leave the archive: absolute paths,
// drive letters and ".." above the root resolve to nothing.

#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

// '\' becomes '/'; empty and "." segments are dropped; ".." drops the segment
// before it (and nothing at the root); letter case is kept.
// "./Models\Part.STEP" -> "Models/Part.STEP", "../x.ifc" -> "x.ifc", "/" -> "".
std::string normalise_member_path(std::string_view name);

// `name` (any bytes) relative to `base_directory` (a normalised folder, with or
// without its trailing '/'): none when name is not valid UTF-8, absolute
// ('/', '\', or a letter and ':' first) or climbs above the archive's root.
std::optional<std::string> resolve_archive_reference(std::string_view base_directory, std::string_view name);

}  // namespace morvalden
