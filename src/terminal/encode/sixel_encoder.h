#pragma once
// Sixel graphics: the frame as a device-control string with one colour
// register per palette index in use, drawn in bands of six pixel rows.

#include <string>

#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

// With skip_background, palette index 0 is never drawn and keeps the
// terminal's own colour (the one-shot frame); the interactive view paints every
// pixel so that each frame covers the last. Throws InternalError for a palette
// of more than 256 colours or a pixel outside it.
std::string encode_sixel(const IndexedFrame& frame, bool skip_background);

}  // namespace morvalden::terminal
