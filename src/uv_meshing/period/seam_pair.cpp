/*
 * Finds the two loops that wind in the same coordinate and works out how to walk them in opposite
 * directions as one band. Loops are classified by their end-to-end offset, and the pair is
 * accepted when the offsets agree and the loops lie apart in the other coordinate. The input is
 * left untouched; directions, entry point and shift are returned for the caller to apply.
 */
#include "uv_meshing/period/seam_pair.h"

#include <cmath>
#include <cstddef>

#include "parameter_space/period_math.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

struct WindingLoop {
    std::size_t index = 0;
    double offset = 0.0;    // last minus first in m
    double max_step = 0.0;  // largest step between consecutive points in m
};

struct Extent {
    double lo = 0.0;
    double hi = 0.0;
};

Extent extent_of(const std::vector<Vec2>& loop, std::size_t m) noexcept
{
    Extent e{coordinate(loop[0], m), coordinate(loop[0], m)};
    for (const Vec2& p : loop) {
        e.lo = min_first_on_nan(e.lo, coordinate(p, m));
        e.hi = max_first_on_nan(e.hi, coordinate(p, m));
    }
    return e;
}

std::optional<WindingLoop> winding_loop(const std::vector<Vec2>& loop, std::size_t index, std::size_t m) noexcept
{
    const std::size_t o = 1 - m;
    double step = 0.0;
    for (std::size_t i = 1; i < loop.size(); ++i)
        step = max_first_on_nan(step, std::fabs(coordinate(loop[i], m) - coordinate(loop[i - 1], m)));
    const Extent em = extent_of(loop, m), eo = extent_of(loop, o);
    const double range = std::fmax(em.hi - em.lo, 0.0), range_other = std::fmax(eo.hi - eo.lo, 0.0);
    const double offset = coordinate(loop.back(), m) - coordinate(loop.front(), m);
    const double reach = std::fabs(offset);
    // A closed hole has offset 0 and fails the first test. The second lets the extent exceed the
    // offset by about one step, and the third requires the ends to meet in the other coordinate.
    const bool winds = reach > 2.0 * step && !(std::fmax(range - step, 0.0) * 0.999999999 > reach) &&
                       std::fabs(coordinate(loop.back(), o) - coordinate(loop.front(), o)) <=
                           1e-4 * max_first_on_nan(range_other, reach);
    if (!winds) return std::nullopt;
    return WindingLoop{index, offset, step};
}

double mean_of(const std::vector<Vec2>& loop, std::size_t m) noexcept
{
    double sum = 0.0;
    for (const Vec2& p : loop) sum += coordinate(p, m);
    return sum / static_cast<double>(loop.size());
}

std::optional<SeamPair> pair_in_direction(std::span<const std::vector<Vec2>> loops, std::size_t m)
{
    std::vector<WindingLoop> found;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].empty()) continue;
        if (const auto w = winding_loop(loops[i], i, m)) found.push_back(*w);
    }
    if (found.size() != 2) return std::nullopt;
    const WindingLoop first = found[0], second = found[1];
    const double l = std::fabs(first.offset), r = std::fabs(second.offset);
    // A loop without its closing point falls one step short, hence the allowance of two steps:
    // offsets 6.28 and 5.50 with steps of 0.785 still match.
    if (std::fabs(l - r) > l * 1e-6 + 2.0 * max_first_on_nan(first.max_step, second.max_step)) return std::nullopt;

    const std::vector<Vec2>& a_loop = loops[first.index];
    const std::vector<Vec2>& b_loop = loops[second.index];
    const bool second_forwards = second.offset > 0.0;
    // Both values are taken at the end with the higher m: the first loop is left there and the
    // second entered there.
    const double a = coordinate(first.offset < 0.0 ? a_loop.front() : a_loop.back(), m);
    const double b = coordinate(second_forwards ? b_loop.back() : b_loop.front(), m);
    const double period = max_first_on_nan(l, r);
    double shift = std::round((a - b) / period) * period;

    // Enter the second loop at its point nearest the first loop's far end.
    std::size_t start = 0;
    const std::size_t n = b_loop.size();
    if (n >= 3) {
        const auto point_of = [&](std::size_t j) { return coordinate(b_loop[second_forwards ? n - 1 - j : j], m); };
        const double target = a - shift;
        double best = periodic_distance(point_of(0), target, period);
        // The last point is skipped as the possible repeat of the first, and a tie keeps the
        // earlier point.
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double d = periodic_distance(point_of(j), target, period);
            if (d < best) {
                best = d;
                start = j;
            }
        }
        // The shift belongs to the entry point, so a new start needs a new one. With a = 10,
        // period 10 and the second loop running 16, 14, 12, 10, 8, 6, entering at 16 needs shift
        // -10, but entering at 10 needs 0.
        if (start != 0) shift = std::round((a - point_of(start)) / period) * period;
    }
    const std::size_t o = 1 - m;
    // Loops at the same mean height would enclose no band. The negated test also rejects NaN.
    if (!(std::fabs(mean_of(a_loop, o) - mean_of(b_loop, o)) > 1e-9 * period)) return std::nullopt;
    return SeamPair{m, first.index, second.index, start, period, shift, first.offset < 0.0, second_forwards};
}

}  // namespace

std::optional<SeamPair> find_seam_pair(std::span<const std::vector<Vec2>> loops)
{
    // When both directions offer a pair, u wins.
    if (auto pair = pair_in_direction(loops, 0)) return pair;
    return pair_in_direction(loops, 1);
}

}  // namespace morvalden
