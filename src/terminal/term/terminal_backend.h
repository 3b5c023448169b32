#pragma once
// Everything the viewer does to a terminal goes through this table of
// operations, so that the probe and the view loop can be driven by a scripted
// terminal in tests and by the POSIX terminal in use.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvalden::terminal {

struct TerminalSize {
    bool has_pixels = false;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint32_t columns = 100;
    std::uint32_t rows = 30;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// An error text, or none on success.
using TerminalError = std::optional<std::string>;

class TerminalBackend {
public:
    // Restores the terminal attributes saved when raw mode was entered.
    virtual ~TerminalBackend() = default;

    // Both input and output are terminals.
    virtual bool is_terminal() = 0;
    virtual TerminalSize terminal_size() = 0;
    // On: saves the attributes and switches to raw mode (nothing when already
    // on). Off: restores the saved attributes; always succeeds.
    virtual TerminalError set_raw_mode(bool on) = 0;
    // The bytes that arrive within the timeout (possibly none), and whatever
    // follows them at once.
    virtual std::string read_input_timeout(std::chrono::milliseconds timeout) = 0;
    // Writes every byte, or fails with "writing to the terminal failed".
    virtual TerminalError write_terminal(std::string_view bytes) = 0;
    // A termination signal arrived while raw mode was on; the caller should
    // restore the terminal and stop.
    virtual bool interrupted() { return false; }
};

}  // namespace morvalden::terminal
