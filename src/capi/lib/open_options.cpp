/*
 * Reads the host's options record into an OpenSettings, or gives a message saying what is wrong
 * with it. The record begins with its own size, and each field is read when that size covers the
 * field's end, so a host with a shorter record gets defaults for the rest. Schema paths and schema
 * text are copied, while the pick callback and its data pointer are kept as given.
 * schema_sources_of then turns the schemas into the list a catalog's build_registry takes.
 */
#include "capi/lib/open_options.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/number_text.h"
#include "codec/unicode_text.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

// Hosts are compiled separately and fill these bytes by offset, so a moved field would be misread
// without any error. The numbers hold for 8-byte pointers. A new field belongs at the end, where
// the size tells whether a host knows it.
static_assert(sizeof(MorvaldenOpenOptions) == 96);
static_assert(offsetof(MorvaldenOpenOptions, convention) == 8);
static_assert(offsetof(MorvaldenOpenOptions, custom_convention) == 16);
static_assert(offsetof(MorvaldenOpenOptions, file_units) == 24);
static_assert(offsetof(MorvaldenOpenOptions, uvs) == 28);
static_assert(offsetof(MorvaldenOpenOptions, colors) == 32);
static_assert(offsetof(MorvaldenOpenOptions, source_meters_per_unit) == 40);
static_assert(offsetof(MorvaldenOpenOptions, schemas) == 48);
static_assert(offsetof(MorvaldenOpenOptions, schema_count) == 56);
static_assert(offsetof(MorvaldenOpenOptions, schema_text) == 64);
static_assert(offsetof(MorvaldenOpenOptions, schema_text_len) == 72);
static_assert(offsetof(MorvaldenOpenOptions, pick_member) == 80);
static_assert(offsetof(MorvaldenOpenOptions, pick_member_data) == 88);
static_assert(sizeof(MorvaldenConvention) == 32);

// The record's bytes up to its declared size.
class OptionBytes {
public:
    OptionBytes(const MorvaldenOpenOptions* options, std::uint64_t size)
        : base_(reinterpret_cast<const unsigned char*>(options)), size_(size)
    {
    }
    // The end is exclusive. uvs takes bytes 28 to 31 and ends at 32, so a size of 32 covers uvs
    // but not colors, which starts there.
    bool covers(std::size_t end) const noexcept { return size_ >= end; }
    template <class T>
    T field(std::size_t offset) const noexcept
    {
        // Copying the bytes makes no demand on the record's alignment and touches nothing past
        // this field. Callers check covers() first, as no check is made here.
        T value;
        std::memcpy(&value, base_ + offset, sizeof value);
        return value;
    }

private:
    const unsigned char* base_;
    std::uint64_t size_;
};

// Type and offset both come from the struct's own member, so a read cannot disagree with the
// declaration.
#define MORVALDEN_FIELD(bytes, name) \
    bytes.field<decltype(MorvaldenOpenOptions::name)>(offsetof(MorvaldenOpenOptions, name))
#define MORVALDEN_FIELD_END(name) (offsetof(MorvaldenOpenOptions, name) + sizeof(MorvaldenOpenOptions::name))

std::string unknown_convention_message(std::uint32_t value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    std::uint32_t v = value;
    // Digits come out lowest first and are inserted at the front: 26 gives "a", then "1a". The
    // body runs once even for 0, which gives "0".
    do {
        hex.insert(hex.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v);
    return "unknown convention " + number_text(static_cast<std::uint64_t>(value)) + " (0x" + hex +
           "); expected 0-4,              MORVALDEN_NATIVE..MORVALDEN_BLENDER. The file-units and world-uv      "
           "        flags that used to be OR'd in here are MorvaldenOpenOptions' own              `file_units` and "
           "`uvs` fields now";
}

std::variant<Convention, std::string> parse_convention(const OptionBytes& bytes)
{
    // A custom convention takes precedence over the preset, and the record's own convention and
    // file_units fields are then ignored. A null pointer falls through to the preset.
    if (bytes.covers(MORVALDEN_FIELD_END(custom_convention))) {
        if (const MorvaldenConvention* custom = MORVALDEN_FIELD(bytes, custom_convention)) {
            // The low byte alone counts, so 256 reads as 0. The custom record is read whole, with
            // no size check of its own.
            const auto low = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
            const Convention c{custom->units_per_metre, low(custom->x),          low(custom->y),
                               low(custom->z),          low(custom->file_units) != 0, low(custom->left_handed) != 0};
            if (std::optional<std::string> problem = validate_convention(c)) return std::move(*problem);
            return c;
        }
    }
    // A record too short for the convention field gets the same default as null options, with file
    // units on. One that covers convention but not file_units gets file units off instead.
    if (!bytes.covers(MORVALDEN_FIELD_END(convention))) return *preset_convention(0, true);
    const std::uint32_t preset = MORVALDEN_FIELD(bytes, convention);
    const bool file_units = bytes.covers(MORVALDEN_FIELD_END(file_units)) && MORVALDEN_FIELD(bytes, file_units) != 0;
    if (std::optional<Convention> c = preset_convention(preset, file_units)) return *c;
    return unknown_convention_message(preset);
}

}  // namespace

std::variant<OpenSettings, std::string> parse_open_options(const MorvaldenOpenOptions* options)
{
    OpenSettings settings;
    settings.convention = *preset_convention(0, true);
    if (!options) return settings;

    std::uint64_t size = 0;
    // The size is copied out before anything else is read, so a non-null pointer must offer at
    // least these 8 bytes. A size of exactly 8 is accepted and leaves the defaults in place.
    std::memcpy(&size, options, sizeof size);
    if (size < 8) {
        return "MorvaldenOpenOptions.size is " + number_text(size) +
               ", which is shorter than the struct has ever              been; set it to sizeof(MorvaldenOpenOptions), "
               "or pass NULL for defaults";
    }
    const OptionBytes bytes(options, size);

    auto convention = parse_convention(bytes);
    if (auto* problem = std::get_if<std::string>(&convention)) return std::move(*problem);
    settings.convention = std::get<Convention>(convention);

    if (bytes.covers(MORVALDEN_FIELD_END(uvs))) {
        const std::uint32_t uvs = MORVALDEN_FIELD(bytes, uvs);
        // Values other than 0 and 1 are refused here, whereas file_units takes any nonzero value
        // as true.
        if (uvs > 1) return "unknown uvs " + number_text(static_cast<std::uint64_t>(uvs)) + "; expected 0 or 1";
        settings.read.uvs = uvs == 1;
    }
    if (bytes.covers(MORVALDEN_FIELD_END(colors))) {
        const std::uint32_t colors = MORVALDEN_FIELD(bytes, colors);
        if (colors > 1) return "unknown colors " + number_text(static_cast<std::uint64_t>(colors)) + "; expected 0 or 1";
        settings.read.colors = colors == 1;
    }
    if (bytes.covers(MORVALDEN_FIELD_END(source_meters_per_unit))) {
        const double m = MORVALDEN_FIELD(bytes, source_meters_per_unit);
        if (m != 0.0) {
            // NaN differs from 0.0 and so gets this far; the negated comparison catches it along
            // with negative numbers. Infinity is greater than 0 and needs its own test.
            if (!(m > 0.0) || std::isinf(m)) {
                std::string message = "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got ";
                append_shortest_decimal(message, m);
                return message;
            }
            settings.read.source_meters_per_unit = m;
        }
    }
    // schemas lies before schema_count, so covering the end of the count covers the array pointer
    // as well.
    if (bytes.covers(MORVALDEN_FIELD_END(schema_count))) {
        const std::uint64_t count = MORVALDEN_FIELD(bytes, schema_count);
        const char* const* schemas = MORVALDEN_FIELD(bytes, schemas);
        if (count > 0 && !schemas) return std::string("schemas: a count was given but no array");
        for (std::uint64_t i = 0; i < count; ++i) {
            const char* entry = schemas[i];
            // The first bad entry ends the parse; the position in the message counts from 0.
            if (!entry || !is_valid_utf8(entry))
                return "schemas: entry " + number_text(i) + " is not readable text";
            settings.schema_paths.emplace_back(entry);
        }
    }
    if (bytes.covers(MORVALDEN_FIELD_END(schema_text_len))) {
        const char* text = MORVALDEN_FIELD(bytes, schema_text);
        const std::uint64_t length = MORVALDEN_FIELD(bytes, schema_text_len);
        // A null text or a length of 0 means no schema text. The length bounds the text, so it
        // needs no closing NUL.
        if (text && length) {
            const std::string_view view(text, static_cast<std::size_t>(length));
            if (std::optional<std::size_t> bad = first_invalid_utf8(view)) {
                return "the schema is not UTF-8 (bad byte at offset " + number_text(static_cast<std::uint64_t>(*bad)) +
                       "); EXPRESS files are text";
            }
            settings.schema_text = std::string(view);
        }
    }
    // The callback and its data are taken together: a record that ends between them gets neither,
    // so the callback is not left without the data the host meant for it.
    if (bytes.covers(MORVALDEN_FIELD_END(pick_member_data))) {
        settings.pick_member = MORVALDEN_FIELD(bytes, pick_member);
        settings.pick_member_data = MORVALDEN_FIELD(bytes, pick_member_data);
    }
    return settings;
}

std::vector<HostSchemaSource> schema_sources_of(const OpenSettings& settings)
{
    std::vector<HostSchemaSource> sources;
    // The text comes before the paths, and the paths keep the host's order: a text and two paths
    // give three sources.
    if (settings.schema_text) sources.push_back(SchemaText{*settings.schema_text});
    for (const std::string& path : settings.schema_paths) sources.push_back(SchemaPath{path});
    return sources;
}

}  // namespace morvalden
