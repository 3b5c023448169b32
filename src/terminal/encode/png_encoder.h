#pragma once
// PNG files of frames: 8-bit truecolour, no filtering, one IDAT deflated at
// level 6.

#include <string>

#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

std::string encode_png(const IndexedFrame& frame);

}  // namespace morvalden::terminal
