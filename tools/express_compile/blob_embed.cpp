#include "blob_embed.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/error.h"
#include "express/blob_layout.h"
#include "express/express_schema.h"
#include "express/schema_store.h"

namespace morvalden {
namespace {

std::vector<std::uint8_t> read_blob(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path + ": cannot read");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes numbers `per_line` to a line, each followed by a comma.
template <class T, class Format>
void append_numbers(std::string& out, std::span<const T> values, std::size_t per_line, Format&& format)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += format(values[i]);
        out += ',';
        if ((i + 1) % per_line == 0 || i + 1 == values.size()) out += '\n';
    }
}

std::string hex_byte(std::uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned{byte});
    return text;
}

std::string decimal(std::uint32_t value) { return std::to_string(value); }

// A constant array of `values` named `name`, and the span expression over it;
// no array when there are no values (C++ has no empty arrays).
std::string uint32_array(std::string& out, const std::string& name, std::span<const std::uint32_t> values)
{
    if (values.empty()) return "{}";
    out += "constexpr std::uint32_t " + name + "[" + std::to_string(values.size()) + "] = {\n";
    append_numbers(out, values, 16, decimal);
    out += "};\n";
    return "std::span<const std::uint32_t>(" + name + ", " + std::to_string(values.size()) + ")";
}

// The attribute names of every entity of the schema at `position`, as the
// walk over the blob works them out, in the two tables of BlobSchemaLayout.
void attribute_name_tables(const BlobLayout& layout, std::size_t position, std::vector<std::uint32_t>& at,
                           std::vector<std::uint32_t>& names)
{
    const ExpressSchema schema(std::make_shared<const SchemaStore>(layout));
    // A name's text gives a string of that text (the writer keeps each once).
    std::unordered_map<std::string_view, std::uint32_t> number_of;
    for (std::size_t i = 0; i < layout.strings.size(); ++i)
        number_of.emplace(layout.string(i), static_cast<std::uint32_t>(i));
    AttributeNameWalk walk;
    for (const std::uint32_t entity : layout.schemas[position].entity_names) {
        const EntityAttributeNames* found = entity_attribute_names(schema, position, layout.string(entity), walk);
        if (!found) fail("schema blob: an entity its own index does not find");
        for (const std::span<const std::string_view> list : {found->all(), found->own()}) {
            at.push_back(static_cast<std::uint32_t>(names.size()));
            for (const std::string_view name : list) names.push_back(number_of.at(name));
        }
    }
    at.push_back(static_cast<std::uint32_t>(names.size()));
}

void append_blob(std::string& out, std::string& tables, std::size_t row, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = read_blob(path);
    auto scanned = scan_schema_blob(bytes);
    if (const auto* message = std::get_if<std::string>(&scanned)) fail(path + ": " + *message);
    const BlobLayout layout = std::get<ScannedBlob>(scanned).layout();
    const std::string n = std::to_string(row);

    out += "alignas(8) constexpr std::uint8_t kBlob" + n + "[" + std::to_string(bytes.size()) + "] = {\n";
    append_numbers(out, std::span<const std::uint8_t>(bytes), 24, hex_byte);
    out += "};\n";
    std::string strings = "{}";
    if (!layout.strings.empty()) {
        out += "constexpr BlobString kStrings" + n + "[" + std::to_string(layout.strings.size()) + "] = {\n";
        append_numbers(out, layout.strings, 8, [](BlobString s) {
            return "{" + std::to_string(s.at) + ", " + std::to_string(s.length) + "}";
        });
        out += "};\n";
        strings = "std::span<const BlobString>(kStrings" + n + ", " + std::to_string(layout.strings.size()) + ")";
    }
    std::string schemas;
    for (std::size_t s = 0; s < layout.schemas.size(); ++s) {
        const BlobSchemaLayout& schema = layout.schemas[s];
        const std::string suffix = n + "_" + std::to_string(s);
        const std::vector<std::uint32_t> index = make_fixed_name_index(layout, schema.entity_names);
        // One statement per array, so that they are written in this order
        // whichever order a compiler evaluates the operands of + in.
        const std::string names = uint32_array(out, "kEntityNames" + suffix, schema.entity_names);
        const std::string records = uint32_array(out, "kEntityAt" + suffix, schema.entity_at);
        const std::string slots = uint32_array(out, "kNameIndex" + suffix, index);
        std::vector<std::uint32_t> attributes_at;
        std::vector<std::uint32_t> attribute_names;
        attribute_name_tables(layout, s, attributes_at, attribute_names);
        const std::string lists_at = uint32_array(out, "kAttributeNamesAt" + suffix, attributes_at);
        const std::string lists = uint32_array(out, "kAttributeNames" + suffix, attribute_names);
        schemas += "    {" + std::to_string(schema.name) + ", " + std::to_string(schema.version) + ", " +
                   std::to_string(schema.types_at) + ",\n     " + names + ",\n     " + records + ",\n     " + slots +
                   ",\n     " + lists_at + ",\n     " + lists + "},\n";
    }
    std::string schema_span = "{}";
    if (!layout.schemas.empty()) {
        out += "constexpr BlobSchemaLayout kSchemas" + n + "[" + std::to_string(layout.schemas.size()) + "] = {\n" +
               schemas + "};\n";
        schema_span =
            "std::span<const BlobSchemaLayout>(kSchemas" + n + ", " + std::to_string(layout.schemas.size()) + ")";
    }
    out += "\n";
    tables += "    {std::span<const std::uint8_t>(kBlob" + n + " + 5, " + std::to_string(bytes.size() - 5) + "), " +
              strings + ", " + schema_span + "},\n";
}

}  // namespace

std::string embedded_blobs_source(const std::vector<std::string>& paths)
{
    std::string out =
        "// Generated from the built-in schema blobs by express-compile --embed; do not edit.\n"
        "#include \"express/registry/builtin_schemas.h\"\n\nnamespace morvalden {\nnamespace {\n\n";
    std::string layouts;
    std::string blobs;
    for (std::size_t row = 0; row < paths.size(); ++row) {
        append_blob(out, layouts, row, paths[row]);
        blobs += "    {kBlob" + std::to_string(row) + ", sizeof kBlob" + std::to_string(row) + "},\n";
    }
    const std::string rows = std::to_string(paths.size());
    out += "constexpr std::span<const std::uint8_t> kBlobs[" + rows + "] = {\n" + blobs + "};\n\n";
    out += "constexpr BlobLayout kLayouts[" + rows + "] = {\n" + layouts + "};\n\n}  // namespace\n\n";
    out += "std::span<const std::uint8_t> builtin_schema_blob(std::size_t row) noexcept\n{\n";
    out += "    return row < " + rows + " ? kBlobs[row] : std::span<const std::uint8_t>{};\n}\n\n";
    out += "const BlobLayout* builtin_schema_layout(std::size_t row) noexcept\n{\n";
    out += "    return row < " + rows + " ? &kLayouts[row] : nullptr;\n}\n\n}  // namespace morvalden\n";
    return out;
}

}  // namespace morvalden
