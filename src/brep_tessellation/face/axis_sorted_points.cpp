#include "brep_tessellation/face/axis_sorted_points.h"

#include <algorithm>
#include <cmath>

#include "core/bounds.h"

namespace morvalden {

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
    const int axis = axis_;
    std::sort(sorted_.begin(), sorted_.end(),
              [axis](Vec3 p, Vec3 q) { return axis_coordinate(p, axis) < axis_coordinate(q, axis); });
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
