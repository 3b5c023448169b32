/*
 * Turns a protocol name, given by a caller or by the environment, into a mode, and a mode back
 * into its name. A mode that is already chosen wins over the variable. A name that is not
 * recognised yields automatic, not an error, so callers need no failure path.
 */
#include "terminal/term/graphics_mode.h"

#include <cstdlib>
#include <string>

#include "codec/utf8_text.h"
#include "terminal/text/code_points.h"

namespace morvalden::terminal {

GraphicsMode parse_graphics_mode(std::string_view name)
{
    // Trimming works on code points, not bytes, so multi-byte white space is removed too; " Kitty
    // " ends up as "kitty".
    const std::u32string text = code_points(name);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_unicode_white_space(text[begin])) ++begin;
    while (end > begin && is_unicode_white_space(text[end - 1])) --end;
    std::string word;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        if (c >= 0x80) return GraphicsMode::automatic;  // no mode name has other letters
        word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    if (word == "sixel") return GraphicsMode::sixel;
    if (word == "kitty") return GraphicsMode::kitty;
    if (word == "blocks") return GraphicsMode::blocks;
    return GraphicsMode::automatic;
}

GraphicsMode graphics_mode_from_env(GraphicsMode mode)
{
    if (mode != GraphicsMode::automatic) return mode;
    const char* value = std::getenv("MORVALDEN_TERMINAL_GRAPHICS");
    if (value == nullptr) return GraphicsMode::automatic;
    const std::string_view text(value);
    if (!is_valid_utf8(text)) return GraphicsMode::automatic;
    return parse_graphics_mode(text);
}

std::string_view graphics_mode_name(GraphicsMode mode) noexcept
{
    switch (mode) {
    case GraphicsMode::sixel: return "sixel";
    case GraphicsMode::kitty: return "kitty";
    case GraphicsMode::blocks: return "blocks";
    case GraphicsMode::automatic: break;
    }
    // Reached for automatic and also for a value outside the enumerators, so the result is never
    // empty.
    return "automatic";
}

}  // namespace morvalden::terminal
