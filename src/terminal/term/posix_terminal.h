#pragma once
// The terminal on two file descriptors (standard input and output in use;
// a pseudo-terminal in tests). The saved attributes are present exactly while
// raw mode is on, and are restored when raw mode ends and on destruction,
// whatever path leaves the view.

#include <termios.h>

#include <memory>
#include <optional>

#include "terminal/term/signal_watch.h"
#include "terminal/term/terminal_backend.h"

namespace morvalden::terminal {

class PosixTerminal final : public TerminalBackend {
public:
    explicit PosixTerminal(int input_fd = 0, int output_fd = 1) : in_(input_fd), out_(output_fd) {}
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    bool is_terminal() override;
    TerminalSize terminal_size() override;
    TerminalError set_raw_mode(bool on) override;
    std::string read_input_timeout(std::chrono::milliseconds timeout) override;
    TerminalError write_terminal(std::string_view bytes) override;
    bool interrupted() override;

private:
    void restore();

    int in_;
    int out_;
    std::optional<termios> saved_;
    std::unique_ptr<SignalWatch> watch_;
};

}  // namespace morvalden::terminal
