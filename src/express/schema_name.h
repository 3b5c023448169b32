#pragma once
// The name an EXPRESS text declares, found without compiling it, so that a
// schema file can be registered under its name and compiled on first use.

#include <optional>
#include <string>
#include <string_view>

namespace morvalden {

// The identifier after the leading SCHEMA keyword (any ASCII case), after white
// space and comments; none when the first word is anything else, when a comment
// never closes, or when nothing follows the keyword.
std::optional<std::string> express_schema_name(std::string_view text);

}  // namespace morvalden
