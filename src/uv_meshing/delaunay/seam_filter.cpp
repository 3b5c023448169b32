#include "uv_meshing/delaunay/seam_filter.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace morvalden {

bool seam_filter_applies(const UvSurface& surface, const UvBox& box)
{
    if (!surface.closed_uv().first) return false;
    const SurfaceDomain domain = surface.domain();
    const double span = domain.u1 - domain.u0;
    if (span == 0.0) return false;
    return !(0.8 * std::fabs(span) > std::fabs(box.u_max - box.u_min));
}

void filter_seam_spanning_triangles(std::vector<IndexTriangle>& triangles, const SeamInput& input, const UvBox& box)
{
    std::vector<std::uint8_t> on_seam(input.uv.size());
    for (const IndexLoop& loop : input.loops) {
        const std::size_t n = loop.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t prev = loop[(k + n - 1) % n];
            const std::uint64_t cur = loop[k];
            if (prev == cur) continue;
            const Vec2 d = input.plane[prev] - input.plane[cur];
            if (distance(input.xyz[prev], input.xyz[cur]) <= input.tolerance_3d && std::sqrt(dot(d, d)) > 1e-6) {
                on_seam[prev] = 1;
                on_seam[cur] = 1;
            }
        }
    }
    const double limit = 0.5 * (box.u_max - box.u_min);
    const auto jump = [&](std::uint64_t p, std::uint64_t q) {
        return on_seam[p] || on_seam[q] ? 0.0 : std::fabs(input.uv[p].x - input.uv[q].x);
    };
    const auto spans_seam = [&](const IndexTriangle& t) {
        const double widest = max_ignore_nan(max_ignore_nan(jump(t[0], t[1]), jump(t[1], t[2])), jump(t[2], t[0]));
        return !(widest <= limit);
    };
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(), spans_seam), triangles.end());
}

}  // namespace morvalden
