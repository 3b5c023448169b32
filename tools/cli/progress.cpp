/*
 * Formats numbers and model texts for output and draws the progress of a long run. On a terminal
 * update() redraws one line and finish() erases it; elsewhere both compare with last_tenth_, so
 * that the final line is not written twice.
 */
#include "progress.h"

#include <charconv>

namespace morvalden::cli {

std::string number(std::uint64_t value)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string number(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string shown(const char* text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // As an unsigned value, a UTF-8 byte of 0x80 or above does not look negative and is not
        // escaped.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += *p;
        }
    }
    return out;
}

void ProgressReport::update(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) return;
    // Keeps `filled` at 40 or less; above that, kWidth - filled would wrap around.
    if (done > total) done = total;
    if (terminal_) {
        constexpr std::uint64_t kWidth = 40;
        const std::uint64_t filled = done * kWidth / total;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        out_ << '\r' << label_ << " [" << bar << "] " << number(done) << '/' << number(total) << std::flush;
        return;
    }
    // 29 of 100 is tenth 2. The start value of -1 lets tenth 0 print as well.
    const int tenth = static_cast<int>(done * 10 / total);
    if (tenth == last_tenth_) return;
    last_tenth_ = tenth;
    out_ << label_ << ": " << number(done) << '/' << number(total) << '\n' << std::flush;
}

void ProgressReport::finish(std::uint64_t done, std::uint64_t total)
{
    if (terminal_) {
        out_ << "\r\x1b[2K" << std::flush;
        return;
    }
    // A run stopped at 57 of 100 after a line for 50 adds nothing, while a total of 0 still
    // prints.
    if (total != 0 && static_cast<int>(done * 10 / total) == last_tenth_) return;
    out_ << label_ << ": " << number(done) << '/' << number(total) << '\n' << std::flush;
}

}  // namespace morvalden::cli
