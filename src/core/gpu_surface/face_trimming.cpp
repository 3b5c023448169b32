/*
 * Decides even-odd membership in a face's loops, either for a single point or through the sorted
 * crossings of one line v. Both ways share the loop walk and the crossing formula, so they agree.
 */
#include "core/gpu_surface/face_trimming.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace morvalden {
namespace {

template <class Visit>
void for_each_loop(const GpuFace& face, const Visit& visit)
{
    if (face.outer_loop.size() >= 3) visit(face.outer_loop);
    for (const std::vector<Vec2>& loop : face.inner_loops) {
        if (loop.size() >= 3) visit(loop);
    }
}

// The u at which the edge a -> b crosses the line v (the caller has checked
// that it does).
double crossing_u(Vec2 a, Vec2 b, double v) noexcept { return (v - a.y) * (b.x - a.x) / (b.y - a.y) + a.x; }

}  // namespace

bool uv_inside_face(const GpuFace& face, double u, double v) noexcept
{
    bool inside = false;
    for_each_loop(face, [&](const std::vector<Vec2>& loop) {
        Vec2 previous = loop.back();
        for (const Vec2& p : loop) {
            // The two comparisons differ only when the edge's ends have different v, so crossing_u
            // never divides by zero here.
            if ((v < p.y) != (v < previous.y) && u < crossing_u(p, previous, v)) inside = !inside;
            previous = p;
        }
    });
    return inside;
}

TrimRow::TrimRow(const GpuFace& face, double v)
{
    for_each_loop(face, [&](const std::vector<Vec2>& loop) {
        Vec2 previous = loop.back();
        for (const Vec2& p : loop) {
            if ((v < p.y) != (v < previous.y)) {
                const double u = crossing_u(p, previous, v);
                // A NaN would also break the ordering that the sort and the bisection rely on.
                if (!std::isnan(u)) crossings_.push_back(u);
            }
            previous = p;
        }
    });
    std::sort(crossings_.begin(), crossings_.end());
}

bool TrimRow::inside(double u) const noexcept
{
    // Crossings equal to u are not beyond it, as with the strict test in uv_inside_face: for
    // crossings 1 and 3, u = 1 is inside and u = 3 outside.
    const auto beyond = crossings_.end() - std::upper_bound(crossings_.begin(), crossings_.end(), u);
    return (beyond & 1) != 0;
}

}  // namespace morvalden
