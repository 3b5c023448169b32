#pragma once
// A terminal for the tests: replies and keys come from a script, one entry per
// read; writes are recorded.

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "terminal/term/terminal_backend.h"

namespace morvalden::terminal::testing {

class ScriptedTerminal : public TerminalBackend {
public:
    // Each read returns the next entry; an empty entry, or a used-up script,
    // is a quiet terminal: nothing, after waiting out the timeout.
    std::deque<std::string> script;
    // The window size changes to this just before the read of that number
    // (counting from 0).
    std::map<std::size_t, TerminalSize> resize_before_read;
    std::size_t reads = 0;
    TerminalSize size{true, 800, 480, 80, 24};
    std::vector<std::string> writes;
    std::vector<std::chrono::milliseconds> timeouts;
    bool terminal = true;
    bool raw = false;
    int raw_switches = 0;
    bool fail_writes = false;
    // With a scripted clock a quiet read moves `now` on by its timeout (and a
    // read that brings bytes by 1 ms) instead of sleeping.
    bool scripted_clock = false;
    std::chrono::steady_clock::time_point now{};

    bool is_terminal() override { return terminal; }
    TerminalSize terminal_size() override { return size; }
    TerminalError set_raw_mode(bool on) override
    {
        if (on != raw) ++raw_switches;
        raw = on;
        return std::nullopt;
    }
    std::string read_input_timeout(std::chrono::milliseconds timeout) override
    {
        timeouts.push_back(timeout);
        if (auto resize = resize_before_read.find(reads++); resize != resize_before_read.end()) size = resize->second;
        if (script.empty() || script.front().empty()) {
            if (!script.empty()) script.pop_front();
            if (scripted_clock) {
                now += timeout;
            } else {
                std::this_thread::sleep_for(timeout);
            }
            return {};
        }
        now += std::chrono::milliseconds(1);
        std::string next = std::move(script.front());
        script.pop_front();
        return next;
    }
    TerminalError write_terminal(std::string_view bytes) override
    {
        if (fail_writes) return std::string("writing to the terminal failed");
        writes.emplace_back(bytes);
        return std::nullopt;
    }
};

}  // namespace morvalden::terminal::testing
