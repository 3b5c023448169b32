#pragma once
// The failure guard of every export that can fail: whatever the work throws
// (out of memory included) stops here and becomes the last error.

#include <exception>
#include <new>
#include <string_view>

#include "terminal/abi/last_error.h"

namespace morvalden::terminal {

inline constexpr std::string_view kPanicked = "morvalden-terminal panicked: ";

// Runs work() and returns its result; on any exception stores
// "morvalden-terminal panicked: <what>" ("out of memory", "unknown panic")
// and returns false.
template <class Work>
bool guarded(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        set_viewer_last_error(kPanicked, "out of memory");
    } catch (const std::exception& e) {
        set_viewer_last_error(kPanicked, e.what());
    } catch (...) {
        set_viewer_last_error(kPanicked, "unknown panic");
    }
    return false;
}

// Stores `text` as the last error and returns false.
inline bool failed(std::string_view text) noexcept
{
    set_viewer_last_error(text);
    return false;
}

}  // namespace morvalden::terminal
