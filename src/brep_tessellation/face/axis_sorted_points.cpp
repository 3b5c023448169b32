#include "brep_tessellation/face/axis_sorted_points.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "core/bounds.h"

namespace morvalden {

namespace {

// Fewer points go through a comparison sort: the radix sort's tables of
// counts cost more than it saves on them.
constexpr std::size_t kFewestRadixSorted = 2048;

// A finite double's place in the order of <, as an unsigned integer: equal
// values but the two zeros map to one key, and -0 goes just before +0.
std::uint64_t order_key(double x) noexcept
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Sorts finite points by their coordinate on an axis, a byte of the key at a
// time from the lowest (a radix sort: the grid's points are many, and no
// comparison sort needs fewer steps). Points of one coordinate may end in
// any order among themselves; few points or very many go through std::sort.
void sort_by_axis(std::vector<Vec3>& points, int axis)
{
    struct Keyed {
        std::uint64_t key;
        std::uint32_t index;
    };
    const std::size_t n = points.size();
    if (n < kFewestRadixSorted || n > std::numeric_limits<std::uint32_t>::max()) {
        std::sort(points.begin(), points.end(),
                  [axis](Vec3 p, Vec3 q) { return axis_coordinate(p, axis) < axis_coordinate(q, axis); });
        return;
    }
    std::vector<Keyed> a(n), b(n);
    std::vector<std::array<std::uint32_t, 256>> counts(8, std::array<std::uint32_t, 256>{});
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = order_key(axis_coordinate(points[k], axis));
        a[k] = {key, static_cast<std::uint32_t>(k)};
        for (int d = 0; d < 8; ++d) ++counts[d][(key >> (8 * d)) & 0xff];
    }
    for (int d = 0; d < 8; ++d) {
        std::array<std::uint32_t, 256>& count = counts[d];
        if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // one byte for all
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t here = c;
            c = start;
            start += here;
        }
        for (const Keyed& e : a) b[count[(e.key >> (8 * d)) & 0xff]++] = e;
        a.swap(b);
    }
    std::vector<Vec3> sorted(n);
    for (std::size_t k = 0; k < n; ++k) sorted[k] = points[a[k].index];
    points = std::move(sorted);
}

}  // namespace

AxisSortedPoints::AxisSortedPoints(const BoundaryPointGrid& grid)
{
    Box3 box;
    for (std::size_t index = 0; index < grid.cell_count(); ++index) {
        grid.for_each_point_at(index, [&](Vec3 p) {
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
                sorted_.push_back(p);
                box.add(p);
            } else {
                ++not_finite_;
            }
        });
    }
    if (sorted_.empty()) return;
    const Vec3 extent = box.max - box.min;
    axis_ = extent.y > extent.x ? 1 : 0;
    if (extent.z > axis_coordinate(extent, axis_)) axis_ = 2;
    sort_by_axis(sorted_, axis_);
}

std::span<const Vec3> AxisSortedPoints::within(double lo, double hi) const noexcept
{
    if (!(lo <= hi)) return {};
    const int axis = axis_;
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), lo,
                                        [axis](Vec3 p, double x) { return axis_coordinate(p, axis) < x; });
    const auto last = std::upper_bound(first, sorted_.end(), hi,
                                       [axis](double x, Vec3 p) { return x < axis_coordinate(p, axis); });
    return {sorted_.data() + (first - sorted_.begin()), static_cast<std::size_t>(last - first)};
}

}  // namespace morvalden
