#include "terminal/raster/polyline_draw.h"

#include <cmath>
#include <cstdint>

#include "core/error.h"
#include "core/numeric.h"
#include "terminal/raster/palette_plan.h"

namespace morvalden::terminal {
namespace {

// The first i in [lo, hi) for which pred holds, pred being false and then true
// over the range; hi when it never holds.
template <class Pred>
std::uint64_t first_true(std::uint64_t lo, std::uint64_t hi, Pred pred)
{
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

struct SampleRange {
    std::uint64_t begin;
    std::uint64_t end;
};

// The samples whose coordinate c(i) = start + delta * t(i) lies in [0, limit).
// t(i) and the rounded arithmetic are monotone in i, so the range is
// contiguous and found exactly: a segment zoomed to millions of pixels costs
// only the samples inside the frame.
template <class Coord>
SampleRange inside_range(std::uint64_t count, float delta, float limit, Coord c)
{
    if (delta >= 0.0f) {
        return {first_true(0, count, [&](std::uint64_t i) { return c(i) >= 0.0f; }),
                first_true(0, count, [&](std::uint64_t i) { return c(i) >= limit; })};
    }
    return {first_true(0, count, [&](std::uint64_t i) { return c(i) < limit; }),
            first_true(0, count, [&](std::uint64_t i) { return c(i) < 0.0f; })};
}

void draw_segment(const Vec3f& a, const Vec3f& b, std::uint8_t colour, FrameBuffers& buffers, float inv)
{
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dd = b[2] - a[2];
    float longest = std::max(std::fabs(dx), std::fabs(dy));
    if (std::isnan(longest)) longest = std::fabs(dx);
    const std::uint64_t n = std::max<std::uint64_t>(1, saturating_cast<std::uint64_t>(std::ceil(double{longest})));
    const float n_f = static_cast<float>(n);
    auto t_of = [n_f](std::uint64_t i) { return static_cast<float>(i) / n_f; };
    auto x_of = [&](std::uint64_t i) { return a[0] + dx * t_of(i); };
    auto y_of = [&](std::uint64_t i) { return a[1] + dy * t_of(i); };
    if (std::isnan(dx) || std::isnan(dy)) return;  // no sample has a position

    const std::uint64_t samples = n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
    const SampleRange xr = inside_range(samples, dx, static_cast<float>(buffers.width), x_of);
    const SampleRange yr = inside_range(samples, dy, static_cast<float>(buffers.height), y_of);
    const std::uint64_t begin = std::max(xr.begin, yr.begin);
    const std::uint64_t end = std::min(xr.end, yr.end);
    for (std::uint64_t i = begin; i < end; ++i) {
        const float xs = x_of(i);
        const float ys = y_of(i);
        if (!(xs >= 0.0f && xs < static_cast<float>(buffers.width) && ys >= 0.0f &&
              ys < static_cast<float>(buffers.height))) {
            continue;
        }
        const std::size_t p = static_cast<std::size_t>(std::floor(ys)) * buffers.width +
                              static_cast<std::size_t>(std::floor(xs));
        const float d = a[2] + dd * t_of(i);
        float& stored = buffers.depth[p];
        if (d - inv <= stored) {
            if (d < stored) stored = d;
            buffers.index[p] = colour;
        }
    }
}

}  // namespace

void draw_polylines(const ViewerScene& scene, std::span<const Vec3f> points, FrameBuffers& buffers, float inv,
                    const PalettePlan& plan, Rgb default_colour)
{
    const std::uint8_t default_index = line_colour_index(plan, default_colour, default_colour);
    for (const PolylineRecord& line : scene.polylines) {
        const std::uint8_t colour = line.has_colour ? line_colour_index(plan, line.rgb, default_colour) : default_index;
        if (line.count < 2) continue;
        check_index(std::uint64_t{line.start} + line.count - 1, points.size(), "polyline points");
        for (std::uint32_t k = line.start; k + 1 < line.start + line.count; ++k) {
            draw_segment(points[k], points[k + 1], colour, buffers, inv);
        }
    }
}

}  // namespace morvalden::terminal
