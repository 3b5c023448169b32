#pragma once
// The palette of a frame: which colour slot each mesh colour is shaded with,
// how many shades fit per slot, and which line colours get entries of their
// own at the top of the 256.

#include <cstdint>
#include <vector>

#include "terminal/raster/render_view.h"
#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

// Light lines on a dark background when the scene is lines only; the outline
// colour otherwise.
Rgb default_line_colour(const ViewerScene& scene, Rgb background);

// Slots, shade count and line colours for a scene drawn on `background`.
PalettePlan plan_palette(const ViewerScene& scene, Rgb background);

// The frame's palette for a plan: background, outline colour, the shade ramps
// (22 % to 100 % of each slot colour) and, with line colours, black fill up to
// 255 - k and the line colours.
std::vector<Rgb> build_palette(const PalettePlan& plan, Rgb background);

// Palette index of a line colour: 1 for the outline colour, 256 - K + k for the
// k-th of the K line colours, else the index of the default line colour.
std::uint8_t line_colour_index(const PalettePlan& plan, Rgb colour, Rgb default_colour);

}  // namespace morvalden::terminal
