/*
 * Finds the v at which the iso-lines of a surface closed in u shrink to a point, and returns a
 * line of points there over one period. IsoLineExtent measures how wide the iso-line at a given v
 * is. find_closing_pole_line takes the width at the loop's mean v as its yardstick, tries the
 * domain end on the chosen side first, and hands the width to search_collapse only when that end
 * does not collapse.
 */
#include "uv_meshing/period/closing_pole_line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "parameter_space/period_math.h"
#include "core/golden_section.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// The 3-D extent of the iso-line at v: the largest distance from its point at
// the loop's first u to the points an eighth, a quarter, ... of a period on.
class IsoLineExtent {
public:
    IsoLineExtent(const UvSurface& surface, double u_first, double lo, double period)
        : surface_(surface), u_first_(u_first), lo_(lo), period_(period)
    {
    }

    // A circle of radius 1 swept evenly by u gives 2, reached at k = 4, the point opposite the
    // base.
    double operator()(double v) const
    {
        const Vec3 base = surface_.point(wrap_from(u_first_, lo_, period_), v);
        double e = 0.0;
        for (int k = 1; k <= 7; ++k) {
            const double u = wrap_from(u_first_ + static_cast<double>(k) * period_ / 8.0, lo_, period_);
            e = max_first_on_nan(e, distance(base, surface_.point(u, v)));
        }
        return e;
    }

private:
    const UvSurface& surface_;
    double u_first_;
    double lo_;
    double period_;
};

// The distance x >= 0 from vm in direction dir at which the iso-lines collapse.
template <class F>
std::optional<double> search_collapse(const F& f, double e0)
{
    // Bracket: double the step while the extent keeps falling.
    double x = e0 / 64.0;
    double value = f(x);
    // The extent must already fall at the first small step; the negated test also turns NaN away.
    if (!(value < e0)) return std::nullopt;
    double before_previous = 0.0, previous_x = x, previous = value;
    bool bracketed = false;
    double a = 0.0, b = 0.0;
    for (int i = 0; i < 64; ++i) {
        const double next_x = previous_x * 2.0;
        const double next = f(next_x);
        if (!std::isfinite(next)) return std::nullopt;
        if (!(next < previous)) {
            // The minimum lies between the point before the last falling one and the first that no
            // longer falls. With e0 = 64 the steps are 1, 2, 4, 8; if the extent still falls at 4
            // but not at 8, the bracket is 2 to 8.
            a = i >= 1 ? before_previous : 0.0;
            b = next_x;
            bracketed = true;
            break;
        }
        before_previous = previous_x;
        previous_x = next_x;
        previous = next;
    }
    if (!bracketed) return std::nullopt;

    GoldenSectionStop stop;
    stop.iterations = 200;
    stop.width = 1e-14 * e0;
    stop.value = 1e-12 * e0;
    const GoldenSectionMinimum m = golden_section_minimum(f, a, b, stop);
    // A minimum is not yet a collapse: a waist where the surface narrows and widens again is
    // turned down here.
    if (!(m.value <= 1e-9 * e0)) return std::nullopt;
    return m.t;
}

}  // namespace

std::optional<std::vector<Vec2>> find_closing_pole_line(const UvSurface& surface, std::span<const Vec2> loop,
                                                        bool face_reversed)
{
    if (!surface.closed_uv().first) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    const double period = std::fabs(d.u1 - d.u0);
    if (loop.empty() || !(d.u1 - d.u0 != 0.0)) return std::nullopt;
    const double travel = loop.back().x - loop.front().x;
    if (!(std::fabs(travel) > 0.5 * period)) return std::nullopt;

    // Forward travel on an unreversed face, or backward travel on a reversed one, searches towards
    // larger v; the other two cases search towards smaller v.
    const double dir = (travel > 0.0) != face_reversed ? 1.0 : -1.0;
    double v_sum = 0.0;
    for (const Vec2& p : loop) v_sum += p.y;
    const double vm = v_sum / static_cast<double>(loop.size());
    const double u_first = loop.front().x;
    const IsoLineExtent extent(surface, u_first, std::fmin(d.u0, d.u1), period);
    const double e0 = extent(vm);
    if (!(std::isfinite(e0) && e0 > 0.0)) return std::nullopt;

    double v_pole = 0.0;
    const double vs = dir > 0.0 ? max_first_on_nan(d.v0, d.v1) : min_first_on_nan(d.v0, d.v1);
    // The end must lie strictly beyond the loop's mean v on the searched side, and its limit of
    // 1e-6 is looser than the 1e-9 asked of a searched minimum.
    if ((vs - vm) * dir > 0.0 && extent(vs) <= 1e-6 * e0) {
        v_pole = vs;
    } else {
        const auto along = [&](double x) { return extent(vm + dir * x); };
        const std::optional<double> x = search_collapse(along, e0);
        if (!x) return std::nullopt;
        v_pole = vm + dir * *x;
    }
    // A loop reaching past the found pole onto another collapsed line ends there.
    double extreme = loop.front().y;
    for (const Vec2& p : loop) extreme = dir > 0.0 ? max_first_on_nan(extreme, p.y) : min_first_on_nan(extreme, p.y);
    if ((extreme - v_pole) * dir > 0.0 && extent(extreme) <= 1e-9 * e0) v_pole = extreme;

    // A loop of 5 points still gives m = 8, so 9 points, the last a full period after the first.
    const std::size_t m = std::max<std::size_t>(loop.size(), 8);
    std::vector<Vec2> line;
    line.reserve(m + 1);
    for (std::size_t k = 0; k <= m; ++k)
        line.push_back({u_first + static_cast<double>(k) * period / static_cast<double>(m), v_pole});
    return line;
}

}  // namespace morvalden
