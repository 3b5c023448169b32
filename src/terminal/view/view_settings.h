#pragma once
// The host's view options in normalised form: absent or invalid values are
// already replaced or marked absent.

#include <cstdint>
#include <optional>

#include "terminal/term/graphics_mode.h"

namespace morvalden::terminal {

inline constexpr double kDefaultAzimuth = -50.0;
inline constexpr double kDefaultElevation = 28.0;

struct ViewSettings {
    std::optional<double> azimuth;  // degrees, finite
    std::optional<double> elevation;
    std::optional<std::uint32_t> width;  // at most 8192
    std::optional<std::uint32_t> height;
    double zoom = 1.0;  // positive and finite
    bool y_up = false;
    bool edges = true;
    GraphicsMode mode = GraphicsMode::automatic;
    friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

}  // namespace morvalden::terminal
