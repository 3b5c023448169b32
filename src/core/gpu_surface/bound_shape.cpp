/*
 * Boxes a grid of optional samples under a transform. The present samples are mapped first and
 * added to the box with the further points; then the mapped grid is walked along its rows and
 * columns, and one Pads keeps the largest bulge for each axis and side. The box is widened by
 * those pads at the end.
 */
#include "core/gpu_surface/bound_shape.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace morvalden {
namespace {

struct Pads {
    std::array<double, 3> top{0.0, 0.0, 0.0};
    std::array<double, 3> bottom{0.0, 0.0, 0.0};

    // A parabola through three equally spaced values reaches
    // (y0 - y2)^2 / (8 e) beyond the middle one; 1.25 is the margin on it.
    void take(Vec3 a, Vec3 b, Vec3 c) noexcept
    {
        const double y0s[3] = {a.x, a.y, a.z};
        const double y1s[3] = {b.x, b.y, b.z};
        const double y2s[3] = {c.x, c.y, c.z};
        for (int axis = 0; axis < 3; ++axis) {
            const double y0 = y0s[axis], y1 = y1s[axis], y2 = y2s[axis];
            const double spread = (y0 - y2) * (y0 - y2);
            // For 0, 3, 2 both e and spread are 4, so the pad is 1.25 * 4 / 32 = 0.156. Three
            // equal values pass both tests, and e > 0 keeps them from dividing zero by zero.
            if (y1 >= y0 && y1 >= y2) {
                const double e = 2 * y1 - y0 - y2;
                if (e > 0) top[axis] = std::max(top[axis], 1.25 * spread / (8 * e));
            }
            if (y1 <= y0 && y1 <= y2) {
                const double e = y0 + y2 - 2 * y1;
                if (e > 0) bottom[axis] = std::max(bottom[axis], 1.25 * spread / (8 * e));
            }
        }
    }
};

}  // namespace

Box3 bound_shape_box(const BoundShape& shape, const Transform& t)
{
    std::vector<std::optional<Vec3>> mapped(shape.samples.size());
    Box3 box;
    for (std::size_t i = 0; i < shape.samples.size(); ++i) {
        if (!shape.samples[i]) continue;
        mapped[i] = apply_point(t, *shape.samples[i]);
        box.add(*mapped[i]);
    }
    for (const Vec3& p : shape.further_points) box.add(apply_point(t, p));

    Pads pads;
    const std::uint64_t per_row = shape.steps + 1;
    // An incomplete last row gives no pads, though the box holds its samples.
    const std::size_t rows = per_row == 0 ? 0 : static_cast<std::size_t>(mapped.size() / per_row);
    const auto at = [&](std::size_t r, std::size_t j) -> const std::optional<Vec3>& { return mapped[r * per_row + j]; };
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < per_row; ++j) {
            const std::optional<Vec3>& centre = at(r, j);
            if (!centre) continue;
            // A bulge needs a neighbour on both sides, so samples on the rim or beside a gap give
            // none in that direction.
            if (j > 0 && j < shape.steps && at(r, j - 1) && at(r, j + 1)) pads.take(*at(r, j - 1), *centre, *at(r, j + 1));
            if (r > 0 && r + 1 < rows && at(r - 1, j) && at(r + 1, j)) pads.take(*at(r - 1, j), *centre, *at(r + 1, j));
        }
    }
    if (box.min.x <= box.max.x) {
        box.max = box.max + Vec3{pads.top[0], pads.top[1], pads.top[2]};
        box.min = box.min - Vec3{pads.bottom[0], pads.bottom[1], pads.bottom[2]};
    }
    return box;
}

}  // namespace morvalden
