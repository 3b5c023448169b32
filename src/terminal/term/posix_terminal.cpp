/*
 * Drives a terminal through two descriptors: raw mode, size, timed reads and complete writes.
 * Entering raw mode saves the old attributes and starts a signal watch; leaving it, or
 * destruction, undoes both through restore. A caught signal cuts a waiting read short, and
 * interrupted then tells the caller to stop. Writes carry on after a signal, so a sequence is not
 * cut in half.
 */
#include "terminal/term/posix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace morvalden::terminal {
namespace {

// TCSADRAIN lets output already written go out before the attributes change. A signal can
// interrupt that wait, hence the retry.
int set_attributes(int fd, const termios& attributes)
{
    int result = 0;
    do {
        result = tcsetattr(fd, TCSADRAIN, &attributes);
    } while (result != 0 && errno == EINTR);
    return result;
}

// An interrupted or failed poll counts as no input, as does a hang-up with nothing left to read.
bool input_ready(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

PosixTerminal::~PosixTerminal() { restore(); }

void PosixTerminal::restore()
{
    if (saved_) {
        set_attributes(in_, *saved_);
        saved_.reset();
    }
    watch_.reset();  // may raise a signal caught meanwhile, now that the terminal is sane
}

bool PosixTerminal::is_terminal() { return isatty(in_) == 1 && isatty(out_) == 1; }

TerminalSize PosixTerminal::terminal_size()
{
    winsize ws{};
    // Some terminals report zero columns; the default 100 x 30 without pixels then stands in.
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return {};
    TerminalSize size;
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    size.has_pixels = ws.ws_xpixel != 0 && ws.ws_ypixel != 0;
    size.pixel_width = ws.ws_xpixel;
    size.pixel_height = ws.ws_ypixel;
    return size;
}

TerminalError PosixTerminal::set_raw_mode(bool on)
{
    if (!on) {
        restore();
        return std::nullopt;
    }
    // A second switch-on must not save again, or the raw attributes would replace the original
    // ones.
    if (saved_) return std::nullopt;
    termios original{};
    if (tcgetattr(in_, &original) != 0) return std::string("tcgetattr failed: stdin is not a terminal");
    // The watch starts before the switch, so no moment exists where the terminal is raw and a
    // signal uncaught. If the switch fails, this local watch ends here and puts the old handlers
    // back.
    auto watch = std::make_unique<SignalWatch>();
    termios raw = original;
    cfmakeraw(&raw);
    if (set_attributes(in_, raw) != 0) return std::string("tcsetattr failed");
    saved_ = original;
    watch_ = std::move(watch);
    return std::nullopt;
}

std::string PosixTerminal::read_input_timeout(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    // A negative timeout would make poll wait forever, so it becomes 0; a huge one is capped to
    // what int holds.
    const int wait = ms < 0 ? 0 : (ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms));
    std::string gathered;
    if (!input_ready(in_, wait)) return gathered;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(in_, buffer, sizeof buffer);
        if (n <= 0) break;
        gathered.append(buffer, static_cast<std::size_t>(n));
        // Only bytes already waiting are added, so the timeout applies to the first byte alone.
        if (!input_ready(in_, 0)) break;
    }
    return gathered;
}

TerminalError PosixTerminal::write_terminal(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;  // a signal is no reason to lose a frame
        if (n <= 0) return std::string("writing to the terminal failed");
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// The caught flag is process-wide, so it counts only while this object holds a watch.
bool PosixTerminal::interrupted() { return watch_ != nullptr && SignalWatch::caught() != 0; }

}  // namespace morvalden::terminal
