/*
 * Signed 64-bit addition that saturates; overflow needs operands of one sign, so a's sign picks
 * the end.
 */
#include "core/numeric.h"

namespace morvalden {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

}  // namespace morvalden
