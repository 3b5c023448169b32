#include "core/flatten/douglas_peucker.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/numeric.h"

namespace morvalden {
namespace {

// The points a thinning may test: a fixed part and a part per point. A split
// near the middle of each span tests each point about log2(n) times; a polyline
// whose farthest point lies next to an end of every span (a zigzag whose
// every point stays) tests the square of its points.
constexpr std::uint64_t kThinningWork = std::uint64_t{1} << 24;
constexpr std::uint64_t kPointThinningWork = 64;

// Marks the farthest interior point beyond the tolerance and splits there. An
// explicit stack replaces the recursion, whose depth could reach the point count;
// each span is independent, so the order of processing does not change the mask.
// Once the points tested pass the budget, the spans left keep all their points.
// `p(i)` is the i-th of the n points.
template <class PointAt>
void mark_kept_points(std::size_t n, PointAt p, std::vector<std::uint8_t>& mask, double tol)
{
    const std::uint64_t budget = kThinningWork + kPointThinningWork * static_cast<std::uint64_t>(n);
    std::uint64_t work = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.emplace_back(0, n - 1);
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last <= first + 1) continue;
        work += last - first - 1;
        if (work > budget) {
            for (std::size_t i = first + 1; i < last; ++i) mask[i] = 1;
            continue;
        }
        const Vec3 chord = p(last) - p(first);
        const double c = length(chord);
        std::size_t best = 0;
        double best_distance = tol;
        for (std::size_t i = first + 1; i < last; ++i) {
            const Vec3 d = p(i) - p(first);
            const double distance = c > 1e-12 ? length(cross(d, chord)) / c : length(d);
            if (distance > best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        if (best == 0) continue;
        mask[best] = 1;
        spans.emplace_back(best, last);
        spans.emplace_back(first, best);
    }
}

template <class PointAt>
std::vector<std::uint8_t> kept_points_mask(std::size_t n, PointAt p, double tolerance)
{
    if (n <= 2) return std::vector<std::uint8_t>(n, 1);
    std::vector<std::uint8_t> mask(n, 0);
    mask.front() = 1;
    mask.back() = 1;
    mark_kept_points(n, p, mask, max_ignore_nan(tolerance, 1e-9));
    return mask;
}

}  // namespace

std::vector<std::uint8_t> douglas_peucker_mask(std::span<const Vec3> points, double tolerance)
{
    return kept_points_mask(points.size(), [points](std::size_t i) -> const Vec3& { return points[i]; }, tolerance);
}

std::vector<Vec3> simplify_polyline(std::span<const Vec3> points, double tolerance)
{
    const std::vector<std::uint8_t> mask = douglas_peucker_mask(points, tolerance);
    std::vector<Vec3> out;
    out.reserve(4);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (mask[i]) out.push_back(points[i]);
    }
    return out;
}

std::vector<ParameterSample> simplify_parameter_samples(std::span<const ParameterSample> samples, double tolerance)
{
    // The samples' points are thinned where they stand, and the kept ones
    // counted first so that the list is made once at its size.
    const std::vector<std::uint8_t> mask =
        kept_points_mask(samples.size(), [samples](std::size_t i) -> const Vec3& { return samples[i].point; }, tolerance);
    std::size_t kept = 0;
    for (const std::uint8_t m : mask) kept += m;
    std::vector<ParameterSample> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (mask[i]) out.push_back(samples[i]);
    }
    return out;
}

}  // namespace morvalden
