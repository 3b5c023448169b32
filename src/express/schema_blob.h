#pragma once
// The XEXP blob: schema declarations as a string table followed by records
// that refer to strings by index, every count, length and index a varint.
//
//   "XEXP", version byte 1, string count, strings (length, UTF-8 bytes),
//   schema count, schemas (name, version + 1 or 0, types, entities)
//
// The built-in schemas are stored this way so that one is made ready without
// parsing its text. The reader trusts nothing: every index, tag and length is
// checked, and no count reserves more room than the bytes left could describe.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "express/express_schema.h"
#include "express/schema_decl.h"

namespace morvalden {

inline constexpr std::uint8_t kSchemaBlobVersion = 1;

// Aggregates nest at most this deep in a blob ("data type nesting deeper than 64").
inline constexpr unsigned kMaxBlobTypeDepth = 64;

// The declarations in record order, or the reason the blob was refused.
std::variant<std::vector<SchemaDecl>, std::string> read_schema_blob(std::span<const std::uint8_t> blob);

// Checks the whole blob and indexes its entity names; a refusal becomes
// ExpressBlobError. Declarations are decoded when lookups first reach them
// (express/schema_store.h), from a copy of the bytes.
std::variant<ExpressSchema, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob);
// The same over bytes that outlive the schema (the embedded built-in blobs):
// nothing is copied.
std::variant<ExpressSchema, ExpressError> schema_from_static_blob(std::span<const std::uint8_t> blob);

struct BlobLayout;
// The schema of static bytes whose map (express/blob_layout.h) was worked out
// from them when the library was built, entity-name index and all: nothing is
// scanned, copied or indexed; the map's spans are read in place.
ExpressSchema schema_from_blob_layout(const BlobLayout& layout);

// The blob of `schemas`, strings numbered in order of first use: per schema its
// name and version, per type its name and the names it refers to, per entity
// its name, its supertypes, and per attribute its name and the name its type
// refers to.
std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas);

}  // namespace morvalden
