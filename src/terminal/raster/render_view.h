#pragma once
// What a caller asks of one frame, and the palette plan that lets the raster
// passes write final palette indices.
//
// Camera: orthographic; view x to the right, y up, z away from the eye (a
// smaller depth is nearer). Depths are in model units.

#include <cstdint>
#include <vector>

#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

struct RenderView {
    double pan_x = 0.0;      // in zoom x the smaller frame side; positive moves the model right
    double pan_y = 0.0;      // same unit; positive moves the model up
    double azimuth = -50.0;  // degrees about the up axis
    double elevation = 28.0; // degrees above the horizon
    double zoom = 1.0;       // below 1e-6 counts as 1e-6
    double crease_angle = 35.0;  // degrees; outlines mark folds sharper than this
    std::uint32_t pixel_scale = 1;  // output pixels per rendered pixel; 0 counts as 1
    Rgb background{30, 30, 30};
    std::uint8_t y_up = 0;     // 1: +Y is up, else +Z
    std::uint8_t fit_crop = 0; // 1: fit the projected extent and shorten the frame to the model's aspect
    std::uint8_t edges = 1;    // 1: polylines, or outlines when the scene has none
    std::uint8_t draft = 0;    // 1: a very large scene may be drawn from its draft proxy
};

// Zoom and pan that make the whole scene fill a frame from the current direction.
struct CameraFit {
    double zoom = 1.0;
    double pan_x = 0.0;
    double pan_y = 0.0;
    friend bool operator==(const CameraFit&, const CameraFit&) = default;
};

// Palette layout: 0 background, 1 outline (24, 24, 28), then shade_levels
// shades per colour slot from index 2, then (when there are line colours)
// black up to 255 - k and the k line colours at the top.
struct PalettePlan {
    std::vector<std::uint64_t> colour_slots;  // per scene palette entry
    std::vector<Rgb> slot_colours;
    std::vector<Rgb> line_colours;  // at most 16
    std::uint64_t shade_levels = 1;
};

inline constexpr Rgb kOutlineColour{24, 24, 28};

}  // namespace morvalden::terminal
