#pragma once
// A parsed IGES file: the Start text, the Global section, the entities in
// directory order and their index by DE number. Built once per read and then
// shared read-only by every node of the document.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "iges_reader/iges_entity.h"
#include "iges_reader/iges_global.h"

namespace morvalden {

// Positions of entities by DE number. Directory entries are numbered 1, 3,
// 5 and so on in nearly every file, so the positions sit in a flat table at
// (DE - 1) / 2, one look-up per pointer followed; numbers that do not fit
// that pattern (even, or far beyond the entry count) go to a sorted list.
struct IgesDeIndex {
    std::vector<std::uint32_t> odd;  // position + 1 at (DE - 1) / 2; 0 where none
    std::vector<std::pair<std::uint64_t, std::uint64_t>> others;  // (DE, position), sorted, one per DE
    friend bool operator==(const IgesDeIndex&, const IgesDeIndex&) = default;
};

IgesDeIndex build_iges_de_index(std::span<const IgesEntity> entities);

struct IgesFile {
    std::string start_text;
    IgesGlobal global;
    IgesValueStore values;              // the entities' parameters; the file moves but is not copied
    IgesEntityList entities;
    std::vector<std::string> diagnostics;  // the encoding warning, a unit name passed over
    // DE number -> position in `entities`; of two entities with one DE number
    // the later one is found. Read it through iges_entity_position.
    IgesDeIndex index;
    // The size faces are meshed at (iges_model_size), fixed by the parse.
    double model_size = 1.0;
};

// The largest side of the box of the points that curves and B-spline surfaces
// are built from (control points, line ends, arc extents, copious data),
// without their matrices; 0 when the file holds none.
double iges_geometry_extent(const IgesFile& file);

// The size that chord tolerances and edge lengths are taken from: the extent
// of the geometry, or without any geometry the Global section's maximum
// coordinate, at least 1. The Global value alone is only a bound that
// writers often leave at a default (1000 in a file whose parts measure 0.1):
// a tolerance taken from it could exceed the parts themselves.
inline double iges_model_size(const IgesFile& file) noexcept { return file.model_size; }

// Decodes the bytes (UTF-8 as they are, anything else byte for character with
// the texts re-decoded from the guessed encoding and a warning) and parses
// them; the error is the text of the first failure met.
std::variant<IgesFile, std::string> decode_iges_text(std::span<const std::uint8_t> bytes);

std::variant<IgesFile, std::string> parse_iges_file(std::string_view text);

// The position of the entity with that DE number, checked against the
// entity list; none when there is no such entity.
std::optional<std::uint64_t> iges_entity_position(const IgesFile& file, std::uint64_t de_number) noexcept;
const IgesEntity* iges_entity_by_de(const IgesFile& file, std::uint64_t de_number) noexcept;

}  // namespace morvalden
