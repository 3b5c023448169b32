#pragma once
// Progress of a long run, drawn as a bar on a terminal and as plain lines
// elsewhere (a log file or a pipe gets one line per tenth of the work).

#include <cstdint>
#include <ostream>
#include <string>

namespace morvalden::cli {

class ProgressReport {
public:
    ProgressReport(std::ostream& out, bool terminal, std::string label)
        : out_(out), terminal_(terminal), label_(std::move(label))
    {
    }
    void update(std::uint64_t done, std::uint64_t total);
    // Clears the bar (terminal) or writes the final line.
    void finish(std::uint64_t done, std::uint64_t total);

private:
    std::ostream& out_;
    bool terminal_;
    std::string label_;
    int last_tenth_ = -1;
};

// Locale-free number text.
std::string number(std::uint64_t value);
std::string number(double value);

// A model text for the terminal, control characters escaped as \xNN, so that
// a name in a file cannot move the cursor or recolour the terminal.
std::string shown(const char* text);

}  // namespace morvalden::cli
