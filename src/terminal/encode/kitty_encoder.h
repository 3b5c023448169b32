#pragma once
// The kitty graphics protocol: the RGB picture deflated at level 1 (cheap for
// interactive redraws), in base64, cut into escape sequences of at most 4096
// payload characters.

#include <string>

#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

// With placement, the picture carries image id 1 and placement id 1 so that
// each new frame replaces the previous image, and the cursor does not move.
std::string encode_kitty(const IndexedFrame& frame, bool placement);

// The escape sequences for an already encoded base64 payload (empty payload:
// no output). Split out so that the piece boundaries can be checked directly.
std::string kitty_sequences(const std::string& control, const std::string& payload);

}  // namespace morvalden::terminal
