#pragma once
// Keys and mouse reports from a terminal in raw mode. One key or report may be
// split across reads, so the parser keeps an incomplete tail in a pending
// buffer that the caller owns and hands back with the next bytes. The bytes
// are untrusted: anything unrecognised is consumed without an event.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvalden::terminal {

enum class InputKind : std::uint8_t { press = 0, drag = 1, release = 2, wheel = 3, key = 4 };

// Special key codes just above the Unicode range.
inline constexpr std::uint32_t kKeyUp = 0x110000;
inline constexpr std::uint32_t kKeyDown = 0x110001;
inline constexpr std::uint32_t kKeyLeft = 0x110002;
inline constexpr std::uint32_t kKeyRight = 0x110003;
inline constexpr std::uint32_t kKeyEscape = 0x110004;

// Mouse modifier bits of a press or drag.
inline constexpr std::uint8_t kModifierShift = 4;
inline constexpr std::uint8_t kModifierMeta = 8;
inline constexpr std::uint8_t kModifierControl = 16;

struct InputEvent {
    InputKind kind = InputKind::key;
    // press, drag: 0 left, 1 middle, 2 right; release: the report code's low
    // byte; wheel: 1 up, 0 down.
    std::uint8_t button = 0;
    std::uint8_t modifiers = 0;  // press, drag
    std::uint32_t code = 0;      // key: code point or special code; press, drag: column (1-based)
    std::uint32_t y = 0;         // press, drag: row (1-based)
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

inline InputEvent key_event(std::uint32_t code) { return {InputKind::key, 0, 0, code, 0}; }

// Appends `bytes` to `pending`, decodes every complete key or report in stream
// order, and leaves in `pending` exactly the bytes from the first incomplete
// sequence on. A lone trailing ESC stays pending: the caller decides later
// whether it was the Escape key.
std::vector<InputEvent> parse_input_events(std::string& pending, std::string_view bytes);

// The decimal numbers of a ";"-separated parameter list (see
// collect_reply_numbers).
std::vector<std::uint32_t> collect_event_numbers(std::string_view text);

}  // namespace morvalden::terminal
