#include "core/flatten/douglas_peucker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/numeric.h"
#include "core/scratch_buffer.h"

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
// `p(i)` is the i-th of the n points (n >= 3).
template <class PointAt>
void mark_kept_points(std::size_t n, PointAt p, std::span<std::uint8_t> mask, double tol)
{
    const std::uint64_t budget = kThinningWork + kPointThinningWork * static_cast<std::uint64_t>(n);
    std::uint64_t work = 0;
    // The spans waiting meet only at their ends, so fewer than n wait at once:
    // the stack is sized once, on the stack itself for the short polylines
    // most edges give.
    ScratchBuffer<std::pair<std::size_t, std::size_t>, 64> spans(n - 1);
    std::size_t waiting = 0;
    spans[waiting++] = {0, n - 1};
    while (waiting > 0) {
        const auto [first, last] = spans[--waiting];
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
        spans[waiting++] = {best, last};
        spans[waiting++] = {first, best};
    }
}

// Fills mask (n bytes) with the kept points' marks.
template <class PointAt>
void fill_kept_points_mask(std::size_t n, PointAt p, double tolerance, std::span<std::uint8_t> mask)
{
    if (n <= 2) {
        std::fill(mask.begin(), mask.end(), std::uint8_t{1});
        return;
    }
    std::fill(mask.begin(), mask.end(), std::uint8_t{0});
    mask.front() = 1;
    mask.back() = 1;
    mark_kept_points(n, p, mask, max_ignore_nan(tolerance, 1e-9));
}

// The simplifications keep their mask for the call only: on the stack for
// short polylines.
using MaskScratch = ScratchBuffer<std::uint8_t, 512>;

// The points whose mask byte is set, the list made once at its size.
template <class T>
std::vector<T> kept_points(std::span<const T> points, std::span<const std::uint8_t> mask)
{
    std::size_t kept = 0;
    for (const std::uint8_t m : mask) kept += m;
    std::vector<T> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (mask[i]) out.push_back(points[i]);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> douglas_peucker_mask(std::span<const Vec3> points, double tolerance)
{
    std::vector<std::uint8_t> mask(points.size());
    fill_kept_points_mask(points.size(), [points](std::size_t i) -> const Vec3& { return points[i]; }, tolerance, mask);
    return mask;
}

std::vector<Vec3> simplify_polyline(std::span<const Vec3> points, double tolerance)
{
    MaskScratch mask(points.size());
    fill_kept_points_mask(points.size(), [points](std::size_t i) -> const Vec3& { return points[i]; }, tolerance,
                          mask.span());
    return kept_points(points, std::span<const std::uint8_t>(mask.span()));
}

void simplify_polyline_in_place(std::vector<Vec3>& points, double tolerance)
{
    const std::span<const Vec3> all(points);
    MaskScratch mask(all.size());
    fill_kept_points_mask(all.size(), [all](std::size_t i) -> const Vec3& { return all[i]; }, tolerance, mask.span());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (mask[i]) points[kept++] = points[i];
    }
    points.resize(kept);
}

std::vector<ParameterSample> simplify_parameter_samples(std::span<const ParameterSample> samples, double tolerance)
{
    // The samples' points are thinned where they stand.
    MaskScratch mask(samples.size());
    fill_kept_points_mask(samples.size(), [samples](std::size_t i) -> const Vec3& { return samples[i].point; },
                          tolerance, mask.span());
    return kept_points(samples, std::span<const std::uint8_t>(mask.span()));
}

}  // namespace morvalden
