#pragma once
// The open options record, read field by field: a field counts only when the
// record's declared size covers it, so records of older versions stay valid and
// nothing beyond the declared size is ever read.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capi/utils/schema_sources.h"
#include "document/converted/convention.h"
#include "document/registry/reader.h"
#include "morvalden/morvalden.h"

namespace morvalden {

struct OpenSettings {
    ReadSettings read;
    std::vector<std::string> schema_paths;
    std::optional<std::string> schema_text;
    Convention convention;
    MorvaldenPickMember pick_member = nullptr;
    void* pick_member_data = nullptr;
};

// Null options give the defaults (preset MORVALDEN_NATIVE). A failure gives the
// message for the last error.
std::variant<OpenSettings, std::string> parse_open_options(const MorvaldenOpenOptions* options);

// The inline text first, then the paths in order.
std::vector<HostSchemaSource> schema_sources_of(const OpenSettings& settings);

}  // namespace morvalden
