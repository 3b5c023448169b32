#include "terminal/term/signal_watch.h"

#include <atomic>

namespace morvalden::terminal {
namespace {

// A signal handler can only reach static storage; this is the one piece of
// process-wide state, written by the handler and read by the view loop.
std::atomic<int> g_caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal_number) { g_caught_signal.store(signal_number); }

}  // namespace

SignalWatch::SignalWatch()
{
    g_caught_signal.store(0);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking poll returns at once
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

SignalWatch::~SignalWatch()
{
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    const int caught_signal = g_caught_signal.exchange(0);
    if (caught_signal != 0) raise(caught_signal);
}

int SignalWatch::caught() noexcept { return g_caught_signal.load(); }

}  // namespace morvalden::terminal
