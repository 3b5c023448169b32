/*
 * Finds out what a terminal can show by sending a batch of queries and reading the replies.
 * query_terminal switches to raw mode, writes kProbeText and gathers bytes until the device
 * attributes arrive, a second passes or a signal comes. parse_probe_replies then works on the
 * gathered text alone, without touching the terminal, and derives cell size, background and
 * picture mode. Each part is optional: a missing or implausible reply leaves the default in place.
 */
#include "terminal/term/terminal_probe.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "terminal/term/reply_numbers.h"
#include "codec/utf8_text.h"

namespace morvalden::terminal {
namespace {

using namespace std::string_view_literals;

// Upper limit in pixels for either side of a character cell; larger results are treated as
// implausible.
constexpr std::uint32_t kMaxCell = 512;

std::string lossy_text(std::string_view bytes) { return repair_utf8(bytes); }

// Expects everything gathered so far, because the reply may be split across reads and is complete
// only once its final "c" is there.
bool has_device_attributes(std::string_view text)
{
    return text.find("\x1b[?"sv) != std::string_view::npos && find_reply_field(text, "\x1b[?"sv, 'c').has_value();
}

struct Cell {
    std::uint32_t width;
    std::uint32_t height;
};

// Divides the window's pixels by its character grid, rounding down: 1920 pixels over 200 columns
// give a width of 9. Fewer pixels than columns or rows would give a cell of size 0, so that is
// refused.
std::optional<Cell> cell_from_window(const TerminalSize& size)
{
    if (!size.has_pixels || size.columns == 0 || size.rows == 0 || size.pixel_width == 0 || size.pixel_height == 0) {
        return std::nullopt;
    }
    if (size.pixel_width < size.columns || size.pixel_height < size.rows) return std::nullopt;
    const Cell cell{size.pixel_width / size.columns, size.pixel_height / size.rows};
    if (cell.width > kMaxCell || cell.height > kMaxCell) return std::nullopt;
    return cell;
}

// Height and width in that order, exactly two numbers.
std::optional<std::array<std::uint32_t, 2>> two_numbers(std::string_view text, std::string_view prefix)
{
    const auto field = find_reply_field(text, prefix, 't');
    if (!field) return std::nullopt;
    const std::vector<std::uint32_t> numbers = collect_reply_numbers(*field);
    if (numbers.size() != 2) return std::nullopt;
    return std::array<std::uint32_t, 2>{numbers[0], numbers[1]};
}

// The reply carries height before width: ESC [6;20;10t means a cell 10 wide and 20 high.
std::optional<Cell> cell_from_reply(std::string_view text)
{
    const auto hw = two_numbers(text, "\x1b[6;"sv);
    if (!hw) return std::nullopt;
    const std::uint32_t height = (*hw)[0];
    const std::uint32_t width = (*hw)[1];
    if (height < 1 || height > kMaxCell || width < 1 || width > kMaxCell) return std::nullopt;
    return Cell{width, height};
}

// Derives the cell from the text area's pixel size, again height first. ESC [4;600;800t on a grid
// of 100 x 30 gives 800 / 100 = 8 wide and 600 / 30 = 20 high.
std::optional<Cell> cell_from_text_area(std::string_view text, const TerminalSize& size)
{
    const auto hw = two_numbers(text, "\x1b[4;"sv);
    if (!hw) return std::nullopt;
    // At least 1, because the grid size is a divisor below and may be reported as 0.
    const std::uint32_t c = std::max<std::uint32_t>(size.columns, 1);
    const std::uint32_t r = std::max<std::uint32_t>(size.rows, 1);
    const std::uint32_t height = (*hw)[0];
    const std::uint32_t width = (*hw)[1];
    if (width < c || height < r) return std::nullopt;
    const Cell cell{width / c, height / r};
    if (cell.width > kMaxCell || cell.height > kMaxCell) return std::nullopt;
    return cell;
}

// Two characters of a component as a hexadecimal byte: a 4-digit component
// gives its high byte, and a trailing BEL before the next ESC does no harm.
std::optional<std::uint8_t> hex_byte(std::string_view part)
{
    std::string_view digits = part.substr(0, 2);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char ch : digits) {
        unsigned d = 0;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<unsigned>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            d = static_cast<unsigned>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            d = static_cast<unsigned>(ch - 'A' + 10);
        } else {
            return std::nullopt;  // also any byte of a non-ASCII character
        }
        value = value * 16 + d;
    }
    // At most two digits were read, so the value fits: "1e1e" gives 0x1e = 30, and a lone "f"
    // gives 15.
    return static_cast<std::uint8_t>(value);
}

// Reads a colour such as ]11;rgb:1e1e/1e1e/2e2e as 30, 30, 46. The field runs to the next ESC;
// when the terminal ends its reply with BEL, that ESC comes from the device attributes reply that
// follows.
std::optional<Rgb> background_from(std::string_view text)
{
    const auto field = find_reply_field(text, "]11;rgb:"sv, '\x1b');
    if (!field) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = field->find('/', begin);
        if (const auto b = hex_byte(field->substr(begin, end == std::string_view::npos ? field->npos : end - begin))) {
            bytes.push_back(*b);
        }
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    // An unreadable component was dropped above, so the count exposes it; a partial colour is
    // never returned.
    if (bytes.size() != 3) return std::nullopt;
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace

// In order: a kitty graphics query with id 31, the cell size, the text area size, the background
// colour and the device attributes. The last must stay last, since query_terminal stops reading at
// its reply, and the id must match the one parse_probe_replies looks for.
const std::string_view kProbeText =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b]11;?\x1b\\"
    "\x1b[c"sv;

TerminalProbe parse_probe_replies(std::string_view replies, const TerminalSize& size, GraphicsMode requested)
{
    const std::string text = lossy_text(replies);
    const bool kitty = text.find("_Gi=31;OK"sv) != std::string::npos;
    GraphicsMode automatic = GraphicsMode::blocks;
    if (const auto field = find_reply_field(text, "\x1b[?"sv, 'c')) {
        for (std::uint32_t n : collect_reply_numbers(*field)) {
            // Attribute 4 announces sixel support, so a reply of ESC [?62;4c selects sixel, while
            // ESC [?62c leaves blocks.
            if (n == 4) automatic = GraphicsMode::sixel;
        }
    }
    TerminalProbe probe;
    // Sources are tried in turn, and the first plausible one wins: the window size, the cell
    // reply, then the text area reply.
    std::optional<Cell> cell = cell_from_window(size);
    if (!cell) cell = cell_from_reply(text);
    if (!cell) cell = cell_from_text_area(text, size);
    if (cell) {
        probe.cell_width = cell->width;
        probe.cell_height = cell->height;
    }
    if (const auto background = background_from(text)) {
        probe.background_known = true;
        probe.background = *background;
    }
    // A requested mode overrides only the detected protocol; cell size and background still come
    // from the replies. Without a request, kitty is preferred to sixel, and sixel to blocks.
    if (requested != GraphicsMode::automatic) {
        probe.mode = requested;
    } else {
        probe.mode = kitty ? GraphicsMode::kitty : automatic;
    }
    return probe;
}

TerminalProbe query_terminal(TerminalBackend& backend, GraphicsMode requested)
{
    const TerminalSize size = backend.terminal_size();
    // With input or output redirected there is nobody to answer, so no query is written and the
    // defaults are returned, with sixel unless a mode was requested.
    if (!backend.is_terminal()) {
        TerminalProbe probe;
        probe.mode = requested == GraphicsMode::automatic ? GraphicsMode::sixel : requested;
        return probe;
    }
    // The value returned is an error, so none means raw mode is on. If the switch fails, the
    // queries are still sent, but there is nothing to undo afterwards.
    const bool raw = !backend.set_raw_mode(true).has_value();
    std::string replies;
    if (!backend.write_terminal(kProbeText).has_value()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline && !backend.interrupted()) {
            // Short reads let the loop notice the deadline or a signal soon; replies gathered by
            // then are still parsed.
            replies += backend.read_input_timeout(std::chrono::milliseconds(50));
            // The device attributes were asked last, so their reply ends the wait.
            if (has_device_attributes(lossy_text(replies))) break;
        }
    }
    // Raw mode is off after this even if it was on before the call, so a caller that needs it must
    // switch it on after the probe.
    if (raw) backend.set_raw_mode(false);
    return parse_probe_replies(replies, size, requested);
}

// Ends mouse reporting, shows the cursor and leaves the alternate screen, then ends raw mode. The
// text must go first, because ending raw mode can raise a caught signal again and end the process.
// A failed write is ignored so that the attributes are restored regardless.
void leave_view_screen(TerminalBackend& backend)
{
    (void)backend.write_terminal("\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l"sv);
    backend.set_raw_mode(false);
}

}  // namespace morvalden::terminal
