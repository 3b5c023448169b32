// Library, errors, formats, opening and closing.

#include <cstring>

#include "capi/lib/boundary.h"
#include "capi/lib/format_catalog.h"
#include "capi/lib/open_model.h"

using namespace morvalden;

extern "C" {

// Carries a host session from start to end: list the formats, prepare options, open a document
// from a path or from memory, read its source name and unit scale, close it. Both open calls use
// the default format catalog and have null as their fallback result. The host owns the opened
// document until morvalden_close deletes it; after that, neither the handle nor a string borrowed
// from the document may be used.
const char* morvalden_version(void) { return "0.5.1"; }

const char* morvalden_last_error(void) { return last_error_text(); }

uint32_t morvalden_format_count(void)
{
    return guarded("format_count", 0u, [] {
        return static_cast<std::uint32_t>(default_format_catalog().listing().formats.size());
    });
}

const char* morvalden_format_name(uint32_t index)
{
    return guarded("format_name", static_cast<const char*>(nullptr), [&]() -> const char* {
        const FormatListing& listing = default_format_catalog().listing();
        // The label is borrowed from the catalog's listing, so the host must not free it.
        return index < listing.formats.size() ? listing.formats[index].label.c_str() : nullptr;
    });
}

const char* morvalden_format_extensions(uint32_t index)
{
    return guarded("format_extensions", static_cast<const char*>(nullptr), [&]() -> const char* {
        const FormatListing& listing = default_format_catalog().listing();
        // The bound is that of extension_texts, the list being read, and not that of formats,
        // though the host uses one index for both.
        return index < listing.extension_texts.size() ? listing.extension_texts[index].c_str() : nullptr;
    });
}

// Meant to run before the host sets the options it wants, since a later call puts zero and null
// back over them.
void morvalden_open_options_init(MorvaldenOpenOptions* options)
{
    if (!options) return;
    // Field by field, so that padding bytes stay as they were.
    options->size = sizeof(MorvaldenOpenOptions);
    options->convention = 0;
    options->custom_convention = nullptr;
    options->file_units = 0;
    options->uvs = 0;
    options->colors = 0;
    options->source_meters_per_unit = 0.0;
    options->schemas = nullptr;
    options->schema_count = 0;
    options->schema_text = nullptr;
    options->schema_text_len = 0;
    options->pick_member = nullptr;
    options->pick_member_data = nullptr;
}

MorvaldenDocument* morvalden_open(const char* path, const MorvaldenOpenOptions* options)
{
    return guarded("open", static_cast<MorvaldenDocument*>(nullptr),
                   [&] { return open_path(path, options, default_format_catalog()); });
}

MorvaldenDocument* morvalden_open_memory(const uint8_t* data, size_t length, const char* format,
                                         const MorvaldenOpenOptions* options)
{
    return guarded("open_memory", static_cast<MorvaldenDocument*>(nullptr),
                   [&] { return open_memory(data, length, format, options, default_format_catalog()); });
}

void morvalden_close(MorvaldenDocument* doc)
{
    guarded_void("close", [&] { delete document_of(doc); });
}

const char* morvalden_source_name(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    // Null means either no document or a document without a source name.
    return d && d->source_name ? d->source_name->c_str() : nullptr;
}

double morvalden_metres_per_unit(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    // Falls back to 1.0 and not to 0, so multiplying lengths by the result leaves them unchanged.
    return d ? d->metres_per_unit : 1.0;
}

const char* morvalden_pick_file(void)
{
    set_last_error("this build has no picker");
    return nullptr;
}

const char* morvalden_pick_save(void)
{
    set_last_error("this build has no picker");
    return nullptr;
}

}  // extern "C"
