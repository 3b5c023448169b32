/*
 * Turns the registry's hash map into a list with one entry per reader. Names are sorted, gathered
 * by reader pointer and labelled, and the entries are then sorted by label.
 */
#include "document/registry/format_listing.h"

#include <algorithm>
#include <utility>

namespace morvalden {

std::vector<FormatListEntry> list_registry_formats(const FormatRegistry& registry)
{
    std::vector<std::string> names;
    names.reserve(registry.size());
    for (const auto& entry : registry) names.push_back(entry.first);
    // Hash map order is unspecified; sorting first fixes the names within each group and also the
    // order in which groups are created.
    std::sort(names.begin(), names.end());

    struct Group {
        const Reader* reader;
        std::vector<std::string> names;
    };
    std::vector<Group> groups;
    for (std::string& name : names) {
        const Reader* reader = registry.at(name).get();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.reader == reader; });
        if (it == groups.end()) {
            groups.push_back({reader, {}});
            // push_back may reallocate and invalidate the iterator, so it is taken again.
            it = groups.end() - 1;
        }
        it->names.push_back(std::move(name));
    }

    std::vector<FormatListEntry> out;
    out.reserve(groups.size());
    for (Group& g : groups) {
        std::string label(g.reader->format_name());
        if (label.empty()) {
            for (std::size_t i = 0; i < g.names.size(); ++i) {
                if (i) label += ", ";
                label += g.names[i];
            }
        }
        out.push_back({std::move(label), std::move(g.names)});
    }
    // Stability keeps readers with equal labels in the order of their first names.
    std::stable_sort(out.begin(), out.end(), [](const FormatListEntry& a, const FormatListEntry& b) { return a.label < b.label; });
    return out;
}

}  // namespace morvalden
