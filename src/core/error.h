#pragma once
// Internal failures: a broken invariant, or an index or count from file data that
// does not fit. Library code throws InternalError; the C boundary of each library
// catches it and turns it into the last-error text. Nothing here aborts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvalden {

class InternalError : public std::runtime_error {
public:
    explicit InternalError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] void fail(std::string_view what);

// Throws unless index < size. `what` names the list for the message.
void check_index(std::uint64_t index, std::uint64_t size, std::string_view what);

// Element access that throws InternalError instead of reading out of range.
template <class T>
T& checked_at(std::span<T> items, std::uint64_t index, std::string_view what)
{
    check_index(index, items.size(), what);
    return items[static_cast<std::size_t>(index)];
}

}  // namespace morvalden
