#pragma once
// The XEXP blob checked once from end to end and mapped, so that a schema is
// made ready without building its declarations: where each string of the
// table lies in the blob, and per schema its name, version, where its types
// start, and each entity's name and where the rest of its record starts. The
// records are then decoded one at a time, when something asks for them.
//
// The map holds numbers only (offsets and string numbers), never pointers, so
// that the map of a built-in blob is plain constant data worked out when the
// library is built (express/registry/builtin_schemas.h) and read in place.
//
// Only a blob that scan_schema_blob accepted, or whose map was worked out from
// it at build time, is decoded; the decoders still check every read and throw
// InternalError on a blob that changed under them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "express/schema_decl.h"

namespace morvalden {

// A string of the table: where its bytes start in the blob body, and how many.
struct BlobString {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    friend bool operator==(const BlobString&, const BlobString&) = default;
};

// Marks a free slot of a name index.
inline constexpr std::uint32_t kFreeNameSlot = ~std::uint32_t{0};

struct BlobSchemaLayout {
    std::uint32_t name = 0;     // string number
    std::uint32_t version = 0;  // string number + 1, or 0 for none
    std::uint32_t types_at = 0;  // offset of the type count
    std::span<const std::uint32_t> entity_names;  // per entity, its string number
    std::span<const std::uint32_t> entity_at;     // per entity, the offset of its supertype list
    // The entity-name index of make_fixed_name_index, when it was worked out
    // with the map; empty when the store indexes the names itself.
    std::span<const std::uint32_t> name_index;
    // Each entity's attribute names as entity_attribute_names gives them, when
    // they were worked out with the map (empty otherwise, and walked): string
    // numbers in `attribute_names`, all of them from attribute_names_at[2i]
    // and its own from [2i + 1], up to [2i + 2]. An entity that another of its
    // name hides has the other's.
    std::span<const std::uint32_t> attribute_names_at;
    std::span<const std::uint32_t> attribute_names;
};

struct BlobLayout {
    std::span<const std::uint8_t> body;  // the blob after its magic and version byte
    std::span<const BlobString> strings;
    std::span<const BlobSchemaLayout> schemas;

    std::string_view string(std::size_t number) const noexcept
    {
        const BlobString s = strings[number];
        return {reinterpret_cast<const char*>(body.data()) + s.at, s.length};
    }
};

// The map of a blob checked at run time, with the storage its spans point
// into. Moving it keeps the spans valid (vectors keep their buffers on a move).
struct ScannedBlob {
    std::vector<BlobString> strings;
    std::vector<BlobSchemaLayout> schemas;
    std::vector<std::uint32_t> entity_names;  // every schema's, one after another
    std::vector<std::uint32_t> entity_at;
    std::span<const std::uint8_t> body;

    ScannedBlob() = default;
    ScannedBlob(ScannedBlob&&) noexcept = default;
    ScannedBlob& operator=(ScannedBlob&&) = delete;
    ScannedBlob(const ScannedBlob&) = delete;
    ScannedBlob& operator=(const ScannedBlob&) = delete;

    BlobLayout layout() const noexcept { return {body, strings, schemas}; }
};

// The map of a blob whose every record was checked, or the refusal message
// (the same text read_schema_blob gives). Offsets are into `blob` after its
// first five bytes. A blob body of 4 GiB or more is refused.
std::variant<ScannedBlob, std::string> scan_schema_blob(std::span<const std::uint8_t> blob);

// An open-addressed index of `names` (string numbers of `layout`) over the
// fixed-seed folded_name_hash (kFixedNameSeed): a power-of-two count of slots
// at least twice the names, each a position in `names` or kFreeNameSlot, probed
// linearly from the hash's low bits. Of names equal but for case the last one
// is found. The same names give the same slots in every process and build; a
// probe compares names, so no input can make a lookup answer wrong, only probe
// as far as the longest run of taken slots.
inline constexpr std::uint64_t kFixedNameSeed = 0x6d6f7276616c6465ULL;
std::vector<std::uint32_t> make_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names);

// The position in `names` that such an index finds for `name` (any ASCII
// case), or kFreeNameSlot; an empty index finds nothing.
std::uint32_t find_in_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names,
                                       std::span<const std::uint32_t> index, std::string_view name) noexcept;
// The same with `hash`, the name's folded_name_hash over kFixedNameSeed, taken
// once by a caller that probes one name in several indexes.
std::uint32_t find_in_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names,
                                       std::span<const std::uint32_t> index, std::string_view name,
                                       std::uint64_t hash) noexcept;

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
