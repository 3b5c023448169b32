#pragma once
// The formats of a registry, one entry per reader, for the format-list exports
// and the check of known formats.

#include <string>
#include <vector>

#include "document/registry/name_registry.h"

namespace morvalden {

struct FormatListEntry {
    std::string label;               // the reader's format name, or its names joined with ", "
    std::vector<std::string> names;  // ascending byte order
    bool operator==(const FormatListEntry&) const = default;
};

// Names grouped by reader (handle identity), entries sorted by label; the same
// registry content always lists the same way.
std::vector<FormatListEntry> list_registry_formats(const FormatRegistry& registry);

}  // namespace morvalden
