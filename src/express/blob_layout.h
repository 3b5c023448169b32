#pragma once
// The XEXP blob checked once from end to end and mapped, so that a schema is
// made ready without building its declarations: the string table as views into
// the blob, and per schema its name, version, where its types start, and each
// entity's name and where the rest of its record starts. The records are then
// decoded one at a time, when something asks for them.
//
// Only a blob that scan_schema_blob accepted is decoded; the decoders still
// check every read and throw InternalError on a blob that changed under them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "express/schema_decl.h"

namespace morvalden {

struct BlobSchemaLayout {
    std::string_view name;
    std::optional<std::string_view> version;
    std::size_t types_at = 0;                // offset of the type count
    std::vector<std::string_view> entity_names;
    std::vector<std::size_t> entity_at;      // per entity, the offset of its supertype list
};

struct BlobLayout {
    std::span<const std::uint8_t> body;      // the blob after its magic and version byte
    std::vector<std::string_view> strings;
    std::vector<BlobSchemaLayout> schemas;
};

// The layout of a blob whose every record was checked, or the refusal message
// (the same text read_schema_blob gives). Views point into `blob`.
std::variant<BlobLayout, std::string> scan_schema_blob(std::span<const std::uint8_t> blob);

// The entity whose record (after its name) starts at `at`, named `name`.
EntityDecl decode_blob_entity(const BlobLayout& layout, std::size_t at, std::string_view name);

// Every type of the schema whose types start at `at`.
std::vector<TypeDecl> decode_blob_types(const BlobLayout& layout, std::size_t at);

// The supertype names of the entity whose record starts at `at`, into `out` (cleared first).
void blob_supertypes(const BlobLayout& layout, std::size_t at, std::vector<std::string_view>& out);

// Appends the supertype and attribute names of that entity, read in place
// without decoding its attribute types (views into the blob).
void append_blob_entity_names(const BlobLayout& layout, std::size_t at, std::vector<std::string_view>& supertypes,
                              std::vector<std::string_view>& attributes);

}  // namespace morvalden
