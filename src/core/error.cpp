/*
 * Both failure functions end in the one throw below, so callers catch a single type.
 */
#include "core/error.h"

#include "core/number_text.h"

namespace morvalden {

void fail(std::string_view what)
{
    throw InternalError(std::string(what));
}

void fail_index(std::uint64_t index, std::uint64_t size, std::string_view what)
{
    // Reads, for instance, "index out of range: disjoint sets [7] of 5".
    std::string message = "index out of range: ";
    message += what;
    message += " [";
    append_number(message, index);
    message += "] of ";
    append_number(message, size);
    fail(message);
}

}  // namespace morvalden
