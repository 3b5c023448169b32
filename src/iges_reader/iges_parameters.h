#pragma once
// How the geometry conversions read an entity's parameters (numbered from 0,
// the first value after the entity type), and the fixed settings they run with.

#include <cstdint>
#include <optional>
#include <vector>

#include "iges_reader/iges_file.h"

namespace morvalden {

struct IgesConversionSettings {
    std::uint64_t segment_count = 16;       // initial spans of circles and B-spline curves
    double relative_chord_tolerance = 0.001;
    float surface_quality = 0.5f;           // display grid of free-standing B-spline surfaces

    friend bool operator==(const IgesConversionSettings&, const IgesConversionSettings&) = default;
};

// Parameter k as an integer or as a number (iges_integer, iges_number); none
// when it is missing or of another kind.
std::optional<std::int64_t> iges_integer_parameter(const IgesEntity& entity, std::uint64_t k) noexcept;
std::optional<double> iges_real_parameter(const IgesEntity& entity, std::uint64_t k) noexcept;

// The DE number that parameter k points to: a non-zero integer, taken
// without its sign (a negative pointer names the same entity).
std::optional<std::uint64_t> iges_pointer_value(const IgesEntity& entity, std::uint64_t k) noexcept;
// The position of the entity parameter k points to; none when the file lacks it.
std::optional<std::uint64_t> iges_pointer_parameter(const IgesFile& file, const IgesEntity& entity,
                                                    std::uint64_t k) noexcept;

// The n values from `cursor` on, each an Integer or a Real; none when one of
// them is of another kind or the list ends first. The cursor advances by n
// either way (saturating).
std::optional<std::vector<double>> read_iges_real_run(const IgesEntity& entity, std::uint64_t& cursor,
                                                      std::uint64_t n);

}  // namespace morvalden
