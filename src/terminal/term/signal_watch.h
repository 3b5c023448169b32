#pragma once
// While the terminal is in raw mode, a termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) must not end the process with the terminal left raw: the
// watch catches it into a flag, the view loop sees the flag and leaves the
// screen, and when the watch ends the previous handlers return and the caught
// signal is raised again, so the process then does what it would have done.

#include <csignal>

namespace morvalden::terminal {

class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The signal caught since the watch began, or 0.
    static int caught() noexcept;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[4];
};

}  // namespace morvalden::terminal
