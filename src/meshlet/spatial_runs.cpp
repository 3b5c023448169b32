#include "meshlet/spatial_runs.h"

#include <algorithm>
#include <limits>

#include "core/numeric.h"

namespace morvalden {
namespace {

double coordinate(Vec3 p, int axis) noexcept { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

int longest_axis(std::span<const SpatialEntry> entries) noexcept
{
    constexpr double kBig = std::numeric_limits<double>::max();
    double lo[3] = {kBig, kBig, kBig};
    double hi[3] = {-kBig, -kBig, -kBig};
    for (const SpatialEntry& e : entries) {
        for (int a = 0; a < 3; ++a) {
            const double v = coordinate(e.point, a);
            // A comparison with NaN is false: NaN never becomes a bound.
            lo[a] = v < lo[a] ? v : lo[a];
            hi[a] = v > hi[a] ? v : hi[a];
        }
    }
    const double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    int axis = extent[1] > extent[0] ? 1 : 0;
    if (extent[2] > extent[axis]) axis = 2;
    return axis;
}

// The first `count` entries end up with the smallest coordinates. The total
// order of doubles keeps the selection defined with NaN, and it meets the
// promise of plain less-than: where neither side is NaN, it orders as < does
// (-0 before +0 being a tie for <).
void select_lowest(std::span<SpatialEntry> entries, std::size_t count, int axis)
{
    std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end(),
                     [axis](const SpatialEntry& a, const SpatialEntry& b) {
                         return total_order_less(coordinate(a.point, axis), coordinate(b.point, axis));
                     });
}

}  // namespace

std::vector<SpatialRun> spatial_runs(std::span<SpatialEntry> entries, std::size_t run_size)
{
    run_size = std::max<std::size_t>(run_size, 1);
    std::vector<SpatialRun> runs;
    // Left before right: the stack takes the right part first.
    std::vector<SpatialRun> pending{{0, entries.size()}};
    while (!pending.empty()) {
        const auto [start, end] = pending.back();
        pending.pop_back();
        const std::size_t count = end - start;
        if (count == 0) continue;
        if (count <= run_size) {
            runs.emplace_back(start, end);
            continue;
        }
        const std::span<SpatialEntry> part = entries.subspan(start, count);
        const std::size_t run_count = count / run_size + (count % run_size != 0);
        const std::size_t split = run_size * (run_count / 2);
        select_lowest(part, split, longest_axis(part));
        pending.emplace_back(start + split, end);
        pending.emplace_back(start, start + split);
    }
    return runs;
}

}  // namespace morvalden
