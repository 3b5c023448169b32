#pragma once
// The coordinate convention a host wants its geometry in: where the file's axes
// go, the target unit and the handedness.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/vec.h"

namespace morvalden {

// Axis codes: 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z (names X, Y, Z, NegX, NegY, NegZ).
inline constexpr std::uint8_t kAxisCodeCount = 6;

struct Convention {
    double units_per_metre = 1.0;  // target length units in one metre
    std::uint8_t x = 0;            // axis code the file's x axis maps to
    std::uint8_t y = 1;
    std::uint8_t z = 2;
    bool file_units = true;    // keep the file's units: scale 1, units_per_metre unused
    bool left_handed = false;  // the target system is left-handed (decides the winding)
    bool operator==(const Convention&) const = default;
};

// The signed axis of a code; the negative axes have negative-zero components.
// Throws InternalError for a code above 5 (validate_convention rejects those).
Vec3 axis_direction(std::uint8_t code);

// Presets 0 to 4 (MORVALDEN_NATIVE, Z_UP_LEFT_CM, Y_UP_LEFT, Y_UP_RIGHT,
// BLENDER); preset 0 always keeps the file's units, the others take the given
// flag. None for another number.
std::optional<Convention> preset_convention(std::uint32_t preset, bool file_units);

// Nothing for a usable convention, else the message: axis codes must name axes
// and be pairwise orthogonal; without file units the unit must be positive and finite.
std::optional<std::string> validate_convention(const Convention& c);

// 1 with file units, else metres per unit times units per metre.
double convention_scale(const Convention& c, double metres_per_unit) noexcept;

// Column-major 4 x 4: s dir(x), s dir(y), s dir(z), then (0, 0, 0, 1).
std::array<double, 16> convention_matrix(const Convention& c, double metres_per_unit);

}  // namespace morvalden
