// Reading and geometry diagnostics, and the schema texts of the model.

#include <algorithm>

#include "capi/lib/boundary.h"

using namespace morvalden;

namespace {

// Serves texts to the host as C strings that are filled on first request and kept in the document,
// so the host must not free them. Reading diagnostics have one cell per position, and the two
// schema texts share the lookup here with a cell each. Geometry diagnostics are left to an object
// that the count call refreshes against the scene.
const char* schema_attribute_text(const char* operation, const MorvaldenDocument* handle,
                                  OnceCell<std::string> Document::*cell, std::string_view key)
{
    return guarded(operation, static_cast<const char*>(nullptr), [&]() -> const char* {
        const Document* d = document_of(handle);
        if (!d) return nullptr;
        return (d->*cell)
            .get_or_fill([&] {
                const auto it = std::find_if(d->model_attributes.begin(), d->model_attributes.end(),
                                             [&](const Attribute& a) { return a.name == key; });
                // A missing attribute is stored as an empty string, so the host can tell it from
                // the null given for a missing document. With duplicate names the first one
                // counts.
                return it == d->model_attributes.end() ? std::string() : c_string_text(attribute_text(it->value));
            })
            .c_str();
    });
}

}  // namespace

extern "C" {

uint32_t morvalden_diagnostic_count(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    if (!d) return 0;
    return d->diagnostics.size() > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(d->diagnostics.size());
}

const char* morvalden_diagnostic(const MorvaldenDocument* doc, uint32_t position)
{
    return guarded("diagnostic", static_cast<const char*>(nullptr), [&]() -> const char* {
        const Document* d = document_of(doc);
        // diagnostic_texts is indexed in parallel with diagnostics and may be unset, so it needs
        // its own test.
        if (!d || position >= d->diagnostics.size() || !d->diagnostic_texts) return nullptr;
        return d->diagnostic_texts[position]
            .get_or_fill([&] { return c_string_text(d->diagnostics[position]); })
            .c_str();
    });
}

uint32_t morvalden_geometry_diagnostic_count(const MorvaldenDocument* doc)
{
    return guarded("geometry_diagnostic_count", 0u, [&]() -> std::uint32_t {
        const Document* d = document_of(doc);
        // The refresh happens here and not when a text is read, so a host asks for the count first
        // and then for positions below it.
        return d ? d->geometry_diagnostics.refresh(*d->scene) : 0;
    });
}

const char* morvalden_geometry_diagnostic(const MorvaldenDocument* doc, uint32_t position)
{
    return guarded("geometry_diagnostic", static_cast<const char*>(nullptr), [&]() -> const char* {
        const Document* d = document_of(doc);
        return d ? d->geometry_diagnostics.at(position) : nullptr;
    });
}

const char* morvalden_schema(const MorvaldenDocument* doc)
{
    // Cell and key belong together: the cell keeps its first text, so a second key on the same
    // cell would be answered with the wrong attribute.
    return schema_attribute_text("schema", doc, &Document::schema_text, "Schema");
}

const char* morvalden_schema_read(const MorvaldenDocument* doc)
{
    return schema_attribute_text("schema_read", doc, &Document::schema_read_text, "Schema read");
}

}  // extern "C"
