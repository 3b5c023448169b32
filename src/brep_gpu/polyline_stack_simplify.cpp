/*
 * Thins a polyline by splitting spans at their farthest point while that point lies beyond the
 * tolerance, marking the points to keep and compacting the array at the end.
 */
#include "brep_gpu/polyline_stack_simplify.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/numeric.h"

namespace morvalden {
namespace {

double distance_to_segment(Vec3 p, Vec3 a, Vec3 b) noexcept
{
    const Vec3 ab = b - a;
    const double l2 = dot(ab, ab);
    // Ends that coincide, as in a closed loop, have no direction to project on and would divide by
    // about zero.
    if (l2 <= 1e-30) return distance(p, a);
    const double s = clamp_value(dot(p - a, ab) / l2, 0.0, 1.0);
    return distance(p, a + s * ab);
}

}  // namespace

std::vector<Vec3> simplify_polyline_stack(std::vector<Vec3> points, double tolerance)
{
    if (!(tolerance > 0.0) || points.size() <= 2) return points;
    std::vector<std::uint8_t> keep(points.size(), 0);
    keep.front() = 1;
    keep.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [i, j] = spans.back();
        if (j <= i + 1) {
            spans.pop_back();
            continue;
        }
        std::size_t farthest = i + 1;
        double most = -1.0;
        for (std::size_t k = i + 1; k < j; ++k) {
            const double d = distance_to_segment(points[k], points[i], points[j]);
            if (d > most) {
                most = d;
                farthest = k;
            }
        }
        if (most > tolerance) {
            keep[farthest] = 1;
            // i and j are copies, so they outlive this overwrite and the reallocation that
            // emplace_back may cause.
            spans.back() = {i, farthest};
            spans.emplace_back(farthest, j);
        } else {
            spans.pop_back();
        }
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // kept never exceeds k, so no point is overwritten before it is read.
        if (keep[k]) points[kept++] = points[k];
    }
    points.resize(kept);
    return points;
}

}  // namespace morvalden
