/*
 * Turns a list of reader entries into format registries. build_registry makes the schema registry
 * first and then lets each entry make its reader from it, so a bad schema source yields a message
 * instead of a registry. listing derives the format names and the set of known formats from a
 * registry without host schemas and keeps them in the catalog. The process-wide catalog is a
 * function-local static, created on the first call.
 */
#include "capi/lib/format_catalog.h"

#include "iges_reader/iges_document.h"
#include "occ_brep_reader/occ_brep_document.h"
#include "step_reader/step_reader.h"

namespace morvalden {

std::variant<FormatRegistry, std::string> FormatCatalog::build_registry(std::span<const HostSchemaSource> schemas) const
{
    auto built = build_schema_registry(schemas);
    if (auto* problem = std::get_if<std::string>(&built)) return std::move(*problem);
    const ReaderContext context{std::get<SchemaRegistry>(built)};
    FormatRegistry registry;
    for (const ReaderEntry& entry : entries_) register_reader(registry, entry.keys, entry.make(context));
    return registry;
}

const FormatListing& FormatCatalog::listing() const
{
    std::call_once(listing_once_, [this] {
        FormatListing listing;
        // If the build without host schemas gave a message, std::get would throw; call_once then
        // stays open and the next call tries again.
        const FormatRegistry registry = std::get<FormatRegistry>(build_registry({}));
        listing.formats = list_registry_formats(registry);
        for (const FormatListEntry& format : listing.formats) {
            std::string joined;
            for (const std::string& name : format.names) {
                // The names "brep" and "brp", in that order, give "brep;brp".
                if (!joined.empty()) joined += ';';
                joined += name;
                listing.known_formats.insert(name);
            }
            listing.extension_texts.push_back(std::move(joined));
        }
        listing_ = std::move(listing);
    });
    return listing_;
}

const FormatCatalog& default_format_catalog()
{
    // One entry per reader: its keys and how one open call makes it.
    static const FormatCatalog catalog({
        {{"brep", "brp"}, [](const ReaderContext&) -> std::unique_ptr<Reader> { return std::make_unique<OccBrepReader>(); }},
        {{"iges", "igs"}, [](const ReaderContext&) -> std::unique_ptr<Reader> { return std::make_unique<IgesReader>(); }},
        {{"step", "stp"},
         [](const ReaderContext& context) -> std::unique_ptr<Reader> { return std::make_unique<StepReader>(context.schemas); }},
    });
    return catalog;
}

}  // namespace morvalden
