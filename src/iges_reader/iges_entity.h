#pragma once
// IGES entities: a directory entry (two fixed-column cards) joined with its
// parameter record (free-format values on parameter cards).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "iges_reader/iges_block_allocator.h"
#include "iges_reader/iges_cards.h"
#include "iges_reader/iges_value.h"
#include "iges_reader/iges_value_store.h"

namespace morvalden {

struct IgesEntity {
    std::uint32_t entity_type = 0;
    std::uint32_t form = 0;
    std::uint64_t de_number = 0;                // sequence number of the entry's first card
    std::optional<std::uint64_t> transform;     // DE number of its transformation matrix
    std::string label;
    std::int64_t subscript = 0;
    std::int64_t level = 0;
    std::int64_t colour = 0;                    // 1-8 standard, negative: minus a colour definition's DE number
    bool blanked = false;
    std::uint8_t subordinate = 0;               // 1 physically dependent, 2 logically, 3 both
    std::uint8_t use_flag = 0;                  // 0 geometry
    std::uint8_t hierarchy = 0;
    IgesValues parameters;                      // the record without its leading entity type, in the file's store

    friend bool operator==(const IgesEntity&, const IgesEntity&) = default;
};

// A file's entities in one block, mapped whole when large.
using IgesEntityList = std::vector<IgesEntity, IgesBlockAllocator<IgesEntity>>;

// The entities and the store their parameters live in. Moving keeps the
// views valid; the store is not copied.
struct IgesEntities {
    IgesValueStore values;
    IgesEntityList entities;
};

// One entity per pair of directory cards, in their order. Fails with "the
// directory has {} cards, which is not a whole number of entries" or with the
// first error of a parameter record. A record ends at the first record
// delimiter outside a Hollerith string within columns 1-64 of its cards.
// Entries that name one record share its values.
std::variant<IgesEntities, std::string> build_iges_entities(std::span<const IgesCard> cards, IgesDelimiters delimiters);

// "line", "rational B-spline surface", ...; "unknown" for a type not listed.
std::string_view iges_entity_type_name(std::uint32_t entity_type) noexcept;

}  // namespace morvalden
