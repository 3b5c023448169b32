#include "brep_tessellation/face/segment_cells.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace morvalden {
namespace {

// The walk works in cells (coordinates divided by the cell size) and only
// below this size, where a rounding error is a few ten-thousandths of a cell.
constexpr double kLargestCoordinate = 0x1p36;

// floor for |x| < 2^52.
std::int64_t floor_small(double x) noexcept
{
    const auto i = static_cast<std::int64_t>(x);
    return i - static_cast<std::int64_t>(x < static_cast<double>(i));
}

struct CellRange {
    std::int64_t lo = 0;
    std::int64_t hi = 0;

    std::int64_t width() const noexcept { return hi - lo; }
};

struct Walk {
    double a[3];  // in cells
    double b[3];
    double d[3];
    double radius;  // in cells
    int k;          // the main axis
    int u;
    int w;

    CellKey key(std::int64_t along, std::int64_t across_u, std::int64_t across_w) const noexcept
    {
        std::int64_t c[3];
        c[k] = along;
        c[u] = across_u;
        c[w] = across_w;
        return {c[0], c[1], c[2]};
    }

    CellRange across(int axis, double t0, double t1) const noexcept
    {
        // The ends exactly, so that rounding along the segment never moves them.
        const double v0 = t0 == 0.0 ? a[axis] : a[axis] + d[axis] * t0;
        const double v1 = t1 == 1.0 ? b[axis] : a[axis] + d[axis] * t1;
        return {floor_small(std::min(v0, v1) - radius), floor_small(std::max(v0, v1) + radius)};
    }

    // The cells on the other two axes that the segment reaches, within the
    // radius, while it is within the radius of the slabs first .. last; false
    // when it is not.
    bool reach(std::int64_t first, std::int64_t last, CellRange& ru, CellRange& rw) const noexcept
    {
        double t0 = 0.0;
        double t1 = 1.0;
        if (d[k] != 0.0) {
            const double ta = (static_cast<double>(first) - radius - a[k]) / d[k];
            const double tb = (static_cast<double>(last) + 1.0 + radius - a[k]) / d[k];
            t0 = std::max(0.0, std::min(ta, tb));
            t1 = std::min(1.0, std::max(ta, tb));
            if (!(t0 <= t1)) return false;
        }
        ru = across(u, t0, t1);
        rw = across(w, t0, t1);
        return true;
    }
};

bool within_walk(double x) noexcept { return std::fabs(x) < kLargestCoordinate; }

}  // namespace

SegmentWalk cells_near_segment(const BoundaryPointGrid& grid, Vec3 a, Vec3 b, double radius, std::uint64_t most_slabs,
                               std::vector<CellKey>& cells, std::uint64_t& work)
{
    const double c = grid.cell_size();
    if (!(c > 0.0) || !std::isfinite(c)) return SegmentWalk::Refused;
    Walk walk{{a.x / c, a.y / c, a.z / c}, {b.x / c, b.y / c, b.z / c}, {}, radius / c, 0, 1, 2};
    for (int axis = 0; axis < 3; ++axis) {
        if (!within_walk(walk.a[axis]) || !within_walk(walk.b[axis])) return SegmentWalk::Refused;
        walk.d[axis] = walk.b[axis] - walk.a[axis];
    }
    // A radius of more than a cell is not what the walk is for.
    if (!(walk.radius >= 0.0 && walk.radius <= 1.0)) return SegmentWalk::Refused;
    if (std::fabs(walk.d[1]) > std::fabs(walk.d[walk.k])) walk.k = 1;
    if (std::fabs(walk.d[2]) > std::fabs(walk.d[walk.k])) walk.k = 2;
    walk.u = (walk.k + 1) % 3;
    walk.w = (walk.k + 2) % 3;

    const int k = walk.k;
    const CellRange slabs{floor_small(std::min(walk.a[k], walk.b[k]) - walk.radius),
                          floor_small(std::max(walk.a[k], walk.b[k]) + walk.radius)};
    if (!(static_cast<std::uint64_t>(slabs.width()) < most_slabs)) return SegmentWalk::TooLong;

    // Exactly, a slab reaches at most 1 + 4 radius cells across; anything
    // wider is a fault of the walk.
    const std::int64_t widest = 2 + static_cast<std::int64_t>(4.0 * walk.radius);
    for (std::int64_t i = slabs.lo;;) {
        const std::int64_t last = std::min(i + 2, slabs.hi);
        CellRange ru;
        CellRange rw;
        ++work;
        bool may_hold = walk.reach(i, last, ru, rw);
        // Three slabs within one 3 x 3 x 3 block: one filter test for all.
        if (may_hold && last - i == 2 && ru.width() <= 2 && rw.width() <= 2) {
            may_hold = grid.neighbourhood_may_hold(walk.key(i + 1, ru.lo + 1, rw.lo + 1));
        }
        for (std::int64_t slab = i; may_hold && slab <= last; ++slab) {
            CellRange su;
            CellRange sw;
            ++work;
            if (!walk.reach(slab, slab, su, sw)) continue;
            if (su.width() > widest || sw.width() > widest) return SegmentWalk::Refused;
            for (std::int64_t j = su.lo; j <= su.hi; ++j)
                for (std::int64_t l = sw.lo; l <= sw.hi; ++l) cells.push_back(walk.key(slab, j, l));
            work += static_cast<std::uint64_t>((su.width() + 1) * (sw.width() + 1));
        }
        if (last == slabs.hi) break;
        i = last + 1;
    }
    return SegmentWalk::Walked;
}

}  // namespace morvalden
