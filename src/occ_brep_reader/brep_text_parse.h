#pragma once
// The whole parse of a .brep text: the header with its format version, then the
// tables in any order up to the shape table, which ends the parse. Strict: the
// first fault ends it with one message and nothing read survives.

#include <string>
#include <string_view>
#include <variant>

#include "occ_brep_reader/occ_brep_file.h"

namespace morvalden {

struct BrepParseFailure {
    std::string message;
};

using BrepParseResult = std::variant<OccBrepFile, BrepParseFailure>;

BrepParseResult parse_brep_text(std::string_view text);

}  // namespace morvalden
