#pragma once
// Internal failures and the policy for input that cannot be used.
//
// Every operation sorts what it cannot use into one of three outcomes, and its
// header says which applies where:
//
//  1. Absence. Well-formed input that has no answer gives an empty optional, an
//     empty list or a documented fallback value: a point where no normal
//     exists, a curve without Bezier pieces, a NURBS record whose counts do not
//     fit together (it evaluates to its first control point), an Unsupported
//     curve (it evaluates to the origin). noexcept functions use only this.
//  2. A reported refusal. When the caller must learn why a well-formed record
//     could not be processed and do something else, the result is a
//     std::variant of the value and a small error record naming the reason
//     (transform_brep meeting a curve that was never converted).
//  3. A broken record. An index out of range where it is dereferenced, a knot
//     list too short for its degree, an inverted or NaN domain where an ordered
//     one is required: the record breaks an invariant its builder promised.
//     Code throws InternalError (fail, check_index, checked_at) and the running
//     operation ends; the C boundary of each library catches it, with any other
//     exception including std::bad_alloc, and turns it into the last-error text.
//     Readers check file data before building records, so a file alone never
//     reaches this outcome except as an error the host is told about.
//
// Nothing here aborts, and nothing reads out of range instead of throwing.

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

// Throws the out-of-range error of check_index for index and size.
[[noreturn]] void fail_index(std::uint64_t index, std::uint64_t size, std::string_view what);

// Throws unless index < size. `what` names the list for the message. The test
// is inline: checks sit in loops over every point and knot.
inline void check_index(std::uint64_t index, std::uint64_t size, std::string_view what)
{
    if (index < size) [[likely]] return;
    fail_index(index, size, what);
}

// Element access that throws InternalError instead of reading out of range.
template <class T>
T& checked_at(std::span<T> items, std::uint64_t index, std::string_view what)
{
    check_index(index, items.size(), what);
    return items[static_cast<std::size_t>(index)];
}

}  // namespace morvalden
