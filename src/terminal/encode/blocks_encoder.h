#pragma once
// Coloured half blocks for terminals without graphics: each character cell
// shows two pixels, the upper as the foreground of U+2580 and the lower as the
// background, in 24-bit colour.

#include <string>

#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

// Text rows separated by CR LF (none after the last), each ending in a colour
// reset. A last unpaired pixel row is not drawn. A colour escape is written
// only where the (top, bottom) pair changes along a row.
std::string encode_blocks(const IndexedFrame& frame);

}  // namespace morvalden::terminal
