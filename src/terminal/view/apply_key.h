#pragma once
// The key and mouse map of the interactive view: orbit, pan, zoom, presets,
// refit, edges, save and quit.

#include <cstdint>

#include "terminal/term/input_events.h"

namespace morvalden::terminal {

struct ViewState {
    double azimuth = -50.0;   // kept in [-180, 180)
    double elevation = 28.0;  // kept in [-90, 90]
    double zoom = 1.0;        // absolute zoom for the render view
    double pan_x = 0.0;
    double pan_y = 0.0;
    bool dragging = false;  // a mouse button went down and has not come up
    std::uint32_t last_x = 0;
    std::uint32_t last_y = 0;
    bool edges = true;
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

struct DragContext {
    std::uint32_t cell_width = 10;
    std::uint32_t cell_height = 20;
    double picture_min = 1.0;  // the smaller picture side
    std::uint32_t columns = 1; // window size, each at least 1
    std::uint32_t rows = 1;
};

enum class KeyAction : std::uint8_t { nothing = 0, redraw = 1, refit = 2, save = 3, quit = 4 };

KeyAction apply_key(ViewState& state, const InputEvent& event, const DragContext& context);

// An angle in [-180, 180).
double wrap_azimuth(double degrees);

struct ViewPreset {
    const char* name;
    double azimuth;
    double elevation;
};

// Keys 1 to 7: front, back, left, right, top, bottom, iso.
extern const ViewPreset kViewPresets[7];

}  // namespace morvalden::terminal
