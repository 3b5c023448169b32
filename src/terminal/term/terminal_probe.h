#pragma once
// What the terminal can show, learnt by asking it: kitty graphics, sixel (from
// the device attributes), the character cell in pixels and the background
// colour. A terminal that answers nothing gets half blocks after one second.

#include <cstdint>
#include <string_view>

#include "terminal/frame/indexed_frame.h"
#include "terminal/term/graphics_mode.h"
#include "terminal/term/terminal_backend.h"

namespace morvalden::terminal {

struct TerminalProbe {
    bool background_known = false;
    Rgb background;
    std::uint32_t cell_width = 10;
    std::uint32_t cell_height = 20;
    GraphicsMode mode = GraphicsMode::sixel;  // never automatic
    friend bool operator==(const TerminalProbe&, const TerminalProbe&) = default;
};

// The 56 bytes sent in one write: a kitty query, cell size, text area size,
// background colour and, last, the primary device attributes.
extern const std::string_view kProbeText;

// Probes the terminal (raw mode only for the probe itself); `requested`
// automatic lets the replies decide. Without a terminal nothing is written.
TerminalProbe query_terminal(TerminalBackend& backend, GraphicsMode requested);

TerminalProbe parse_probe_replies(std::string_view replies, const TerminalSize& size, GraphicsMode requested);

// Mouse reports off, cursor shown, main screen back (a write error is
// ignored), then raw mode off.
void leave_view_screen(TerminalBackend& backend);

}  // namespace morvalden::terminal
