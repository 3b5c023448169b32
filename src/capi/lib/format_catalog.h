#pragma once
// The readers this build knows. Every open builds a fresh format registry from
// the catalog, because readers of EXPRESS-based formats take the host's schemas
// from the options of that one call; the process-wide listing (format exports,
// known extensions) comes from a registry built without extra schemas.
//
// A reader joins the build with one entry in default_format_catalog()
// (format_catalog.cpp): its keys (lower-case extensions) and a function that
// makes the reader for one open call.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "capi/utils/schema_sources.h"
#include "document/registry/format_listing.h"
#include "document/registry/name_registry.h"

namespace morvalden {

// What a reader may take from the open call that makes it.
struct ReaderContext {
    const SchemaRegistry& schemas;  // built-ins and the host's; a reader keeps its own copy
};

struct ReaderEntry {
    std::vector<std::string_view> keys;
    std::function<std::unique_ptr<Reader>(const ReaderContext& context)> make;
};

struct FormatListing {
    std::vector<FormatListEntry> formats;
    std::vector<std::string> extension_texts;  // per format, its keys joined with ";"
    std::set<std::string> known_formats;       // every key of every reader
};

class FormatCatalog {
public:
    explicit FormatCatalog(std::vector<ReaderEntry> entries) : entries_(std::move(entries)) {}

    // A registry with every reader, given the host's schemas; or the message of
    // a schema source that failed.
    std::variant<FormatRegistry, std::string> build_registry(std::span<const HostSchemaSource> schemas) const;

    // Built once, on first use, from a registry without extra schemas.
    const FormatListing& listing() const;

private:
    std::vector<ReaderEntry> entries_;
    mutable std::once_flag listing_once_;
    mutable FormatListing listing_;
};

// The readers of this build.
const FormatCatalog& default_format_catalog();

}  // namespace morvalden
