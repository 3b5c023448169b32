#include "uv_meshing/delaunay/uv_normalisation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "core/scratch_buffer.h"

namespace morvalden {
namespace {

constexpr double kFifteenDegrees = 0.2617993877991494;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double polyline_length(std::span<const Vec3> points)
{
    double sum = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) sum += length(points[i] - points[i - 1]);
    return sum;
}

bool positive_finite(double x) noexcept { return std::isfinite(x) && x > 0.0; }

// The allowed ratio of one direction's step to the other's: 2 sqrt(t).
double step_ratio_limit(double turning) noexcept { return std::isinf(turning) ? kInfinity : 2.0 * std::sqrt(turning); }

// The step ratio limit of the direction of the fine step, along whose mid
// line fine_line runs, when the coarse step passes it. A limit is at least 2
// (the count at least 1), so a step within twice the other's cannot pass it
// and the turning, the costly part, is not worked out.
std::optional<double> limit_passed(double coarse, double fine, std::span<const Vec3> fine_line)
{
    if (!(coarse > 2.0 * fine)) return std::nullopt;
    const double limit = step_ratio_limit(turning_subdivision_count(fine_line));
    if (!(coarse > limit * fine)) return std::nullopt;
    return limit;
}

}  // namespace

double turning_subdivision_count(std::span<const Vec3> points)
{
    const std::size_t n = points.size();
    if (n < 3) return kInfinity;
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Vec3 e1 = points[i] - points[i - 1];
        const Vec3 e2 = points[i + 1] - points[i];
        const double l1 = length(e1);
        const double l2 = length(e2);
        if (!(l1 > 1e-30 && l2 > 1e-30)) continue;
        const double c = std::clamp(dot(e1, e2) / (l1 * l2), -1.0, 1.0);
        sum += std::acos(c);
    }
    const double mean = sum / static_cast<double>(n - 1);
    if (!(mean > 0.0)) return kInfinity;
    return std::max(std::floor(kFifteenDegrees / mean), 1.0);
}

UvNormalisation uv_normalisation_scale(const UvSurface& surface, std::span<const double> u_params,
                                       std::span<const double> v_params, const UvBox& box,
                                       const IsoLinePoints* known_along_u, const IsoLinePoints* known_along_v)
{
    const double v_mid = (box.v_min + box.v_max) * 0.5;
    const double u_mid = (box.u_min + box.u_max) * 0.5;
    // Each line comes as a grid of one row, so the surface can share the
    // work of its fixed parameter among the points. Both lines share one
    // block, on the stack for most faces; a line whose points another pass
    // of the planning has evaluated takes those it holds.
    ScratchBuffer<Vec3, 96> lines(u_params.size() + v_params.size());
    const std::span<Vec3> along_u = lines.span().first(u_params.size());
    const std::span<Vec3> along_v = lines.span().subspan(u_params.size());
    if (known_along_u) {
        std::ranges::copy(iso_line_points(surface, false, v_mid, u_params, known_along_u), along_u.begin());
    } else {
        surface.grid_points(u_params, std::span<const double>(&v_mid, 1), along_u.data());
    }
    if (known_along_v) {
        std::ranges::copy(iso_line_points(surface, true, u_mid, v_params, known_along_v), along_v.begin());
    } else {
        surface.grid_points(std::span<const double>(&u_mid, 1), v_params, along_v.data());
    }

    UvNormalisation out;
    out.world_u = polyline_length(along_u);
    out.world_v = polyline_length(along_v);
    const double du = std::max(std::fabs(box.u_max - box.u_min), 1e-12);
    const double dv = std::max(std::fabs(box.v_max - box.v_min), 1e-12);
    if (positive_finite(out.world_u) && positive_finite(out.world_v)) {
        const double m = std::max(out.world_u, out.world_v);
        out.scale_u = out.world_u / (m * du);
        out.scale_v = out.world_v / (m * dv);
    } else {
        out.scale_u = 1.0 / du;
        out.scale_v = 1.0 / dv;
    }

    double extent_u = du * out.scale_u;
    double extent_v = dv * out.scale_v;
    const double step_u = extent_u / static_cast<double>(std::max<std::size_t>(u_params.size(), 2) - 1);
    const double step_v = extent_v / static_cast<double>(std::max<std::size_t>(v_params.size(), 2) - 1);
    if (!positive_finite(step_u) || !positive_finite(step_v)) return out;

    if (const std::optional<double> limit = limit_passed(step_u, step_v, along_v)) {
        out.scale_v *= step_u / (*limit * step_v);
        extent_v = dv * out.scale_v;
    } else if (const std::optional<double> limit_u = limit_passed(step_v, step_u, along_u)) {
        out.scale_u *= step_v / (*limit_u * step_u);
        extent_u = du * out.scale_u;
    }
    const double largest = std::max(extent_u, extent_v);
    if (positive_finite(largest)) {
        out.scale_u /= largest;
        out.scale_v /= largest;
    }
    return out;
}

}  // namespace morvalden
