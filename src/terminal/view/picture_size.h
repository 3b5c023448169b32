#pragma once
// Picture sizes per use and mode: pixels for sixel and kitty, character cells
// (width) and half cells (height) for blocks.

#include <cstdint>

#include "terminal/term/terminal_backend.h"
#include "terminal/term/terminal_probe.h"
#include "terminal/view/view_settings.h"

namespace morvalden::terminal {

struct PictureSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The one-shot frame below the cursor; the width and height options win.
PictureSize one_shot_picture_size(const TerminalSize& size, const TerminalProbe& probe, const ViewSettings& settings);

// The interactive view's picture, below its status row; options are ignored.
PictureSize interactive_picture_size(const TerminalSize& size, const TerminalProbe& probe);

}  // namespace morvalden::terminal
