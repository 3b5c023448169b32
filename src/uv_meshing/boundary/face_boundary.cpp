/*
 * Sums cross products of successive loop points; the modulo joins last to first, and an empty loop
 * gives 0.
 */
#include "uv_meshing/boundary/face_boundary.h"

#include <cstddef>

namespace morvalden {

double twice_signed_area(const std::vector<Vec2>& loop) noexcept
{
    double sum = 0.0;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = loop[i];
        const Vec2 b = loop[(i + 1) % n];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum;
}

}  // namespace morvalden
