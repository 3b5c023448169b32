#pragma once
// The Global section of an IGES file: its two delimiters, the sender's texts,
// the model's unit and size, and the version flag; and the unit as metres.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "iges_reader/iges_value.h"

namespace morvalden {

struct IgesGlobal {
    std::string product_id;            // field 3
    std::string file_name;             // field 4
    std::string native_system_id;      // field 5
    std::string preprocessor_version;  // field 6
    std::string unit_name;             // field 15, or the name of the unit flag (field 14)
    std::string author;                // field 21
    std::string organisation;          // field 22
    double model_space_scale = 1.0;    // field 13; stored, applied nowhere
    double minimum_resolution = 0.0;   // field 19; stored, applied nowhere
    double maximum_coordinate = 0.0;   // field 20: the surfaces' model size
    std::int64_t version_flag = 0;     // field 23
    IgesDelimiters delimiters;         // fields 1 and 2

    friend bool operator==(const IgesGlobal&, const IgesGlobal&) = default;
};

// Every field at its default: unit "INCH", scale 1, ',' and ';'.
IgesGlobal default_iges_global();

struct DecodedIgesGlobal {
    IgesGlobal global;
    std::vector<std::string> diagnostics;  // a unit name that had to be passed over
};

// The joined texts of the Global cards (all 72 columns of each). A blank text
// gives the defaults; a field that is missing takes its default. Fails only
// with the parameter parser's error.
std::variant<DecodedIgesGlobal, std::string> decode_iges_global(std::string_view text);

// Metres per unit of a unit name trimmed and upper-cased ("MM" 0.001, "IN"
// 0.0254, ...; "M" and the empty name 1); none for a name not in the table.
std::optional<double> iges_unit_name_metres(std::string_view name);

// Metres per model unit: the unit name's entry, 1.0 for a name not in the table.
double iges_unit_metres(const IgesGlobal& global);

}  // namespace morvalden
