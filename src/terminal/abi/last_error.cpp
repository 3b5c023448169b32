/*
 * Keeps one error message per thread and hands it out as a C string, valid until that thread sets
 * or clears its error again.
 */
#include "terminal/abi/last_error.h"

#include <algorithm>
#include <string>

namespace morvalden::terminal {
namespace {

struct LastError {
    std::string text;
    bool out_of_memory = false;  // the text could not be stored
};

LastError& last_error() noexcept
{
    thread_local LastError error;
    return error;
}

}  // namespace

void set_viewer_last_error(std::string_view prefix, std::string_view detail) noexcept
{
    LastError& error = last_error();
    try {
        std::string text;
        text.reserve(prefix.size() + detail.size());
        text.append(prefix);
        text.append(detail);
        // A NUL inside the text would cut the C string short.
        std::replace(text.begin(), text.end(), '\0', ' ');
        error.text = std::move(text);
        error.out_of_memory = false;
    } catch (...) {
        // The new text is built aside, so the old one survives a failed allocation; this flag
        // makes the reader return a literal that needs no memory.
        error.out_of_memory = true;
    }
}

void clear_viewer_last_error() noexcept
{
    LastError& error = last_error();
    error.text.clear();
    error.out_of_memory = false;
}

const char* viewer_last_error() noexcept
{
    const LastError& error = last_error();
    return error.out_of_memory ? "out of memory" : error.text.c_str();
}

}  // namespace morvalden::terminal
