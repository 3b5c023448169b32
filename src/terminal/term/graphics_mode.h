#pragma once
// The picture protocol, as named by the host or by MORVALDEN_TERMINAL_GRAPHICS.

#include <cstdint>
#include <string_view>

namespace morvalden::terminal {

enum class GraphicsMode : std::uint8_t {
    sixel = 0,
    kitty = 1,
    blocks = 2,
    automatic = 255,  // not chosen: the terminal probe decides, never handed further
};

// "sixel", "kitty" or "blocks" after trimming Unicode white space and
// lower-casing ASCII letters; anything else (the empty text too) is automatic.
// The bytes are read as UTF-8, invalid sequences as U+FFFD.
GraphicsMode parse_graphics_mode(std::string_view name);

// A chosen mode unchanged; for automatic, the mode MORVALDEN_TERMINAL_GRAPHICS
// names when it is set and valid UTF-8, else automatic.
GraphicsMode graphics_mode_from_env(GraphicsMode mode);

// "sixel", "kitty" or "blocks" ("automatic" for the unresolved value).
std::string_view graphics_mode_name(GraphicsMode mode) noexcept;

}  // namespace morvalden::terminal
