/*
 * Keeps one error message per thread and hands it out as a C string. The setters replace text
 * holding a NUL, which would cut that string short. They are noexcept, so a failed allocation is
 * caught and kept as a flag, and last_error_text then answers with a literal that needs no memory.
 */
#include "capi/lib/last_error.h"

#include <string>

namespace morvalden {
namespace {

struct LastError {
    std::string text;
    bool set = false;
    bool out_of_memory = false;
};

thread_local LastError t_last_error;

void store(std::string_view head, std::string_view tail) noexcept
{
    LastError& e = t_last_error;
    // Raised before the text is stored, so an error is still reported when storing it fails.
    e.set = true;
    try {
        e.text.assign(head);
        e.text.append(tail);
        e.out_of_memory = false;
    } catch (...) {
        e.out_of_memory = true;
    }
}

}  // namespace

void set_last_error(std::string_view text) noexcept
{
    if (text.find('\0') != std::string_view::npos) text = "error";
    store(text, {});
}

void set_last_error(std::string_view operation, std::string_view text) noexcept
{
    std::string_view head = operation;
    if (head.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        store("error", {});
        return;
    }
    LastError& e = t_last_error;
    e.set = true;
    try {
        e.text.assign(head);
        e.text.append(": ");
        e.text.append(text);
        e.out_of_memory = false;
    } catch (...) {
        e.out_of_memory = true;
    }
}

void clear_last_error() noexcept { t_last_error.set = false; }

const char* last_error_text() noexcept
{
    const LastError& e = t_last_error;
    if (!e.set) return nullptr;
    // The pointer leads into this thread's string; a later error on the thread may overwrite or
    // move it.
    return e.out_of_memory ? "out of memory" : e.text.c_str();
}

}  // namespace morvalden
