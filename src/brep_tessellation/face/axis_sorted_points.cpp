#include "brep_tessellation/face/axis_sorted_points.h"

#include <algorithm>
#include <cmath>

namespace morvalden {

AxisSortedPoints::AxisSortedPoints(const BoundaryPointGrid& grid)
{
    std::vector<Vec3> finite;
    for (std::size_t index = 0; index < grid.cell_count(); ++index) {
        grid.for_each_point_at(index, [&](Vec3 p) {
            ++filed_;
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) finite.push_back(p);
        });
    }
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<Vec3>& list = by_axis_[static_cast<std::size_t>(axis)];
        list = finite;
        std::sort(list.begin(), list.end(),
                  [axis](Vec3 p, Vec3 q) { return axis_coordinate(p, axis) < axis_coordinate(q, axis); });
    }
}

std::span<const Vec3> AxisSortedPoints::within(int axis, double lo, double hi) const noexcept
{
    const std::vector<Vec3>& list = by_axis_[static_cast<std::size_t>(axis)];
    if (!(lo <= hi)) return {};
    const auto first = std::lower_bound(list.begin(), list.end(), lo,
                                        [axis](Vec3 p, double x) { return axis_coordinate(p, axis) < x; });
    const auto last = std::upper_bound(first, list.end(), hi,
                                       [axis](double x, Vec3 p) { return x < axis_coordinate(p, axis); });
    return {list.data() + (first - list.begin()), static_cast<std::size_t>(last - first)};
}

}  // namespace morvalden
