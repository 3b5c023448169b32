/*
 * Removes triangles that stretch across the cut of a surface closed in u. One function decides
 * from the domain and the box whether filtering is worthwhile. The two filters each build a
 * SeamSpan, which marks the seam points from the loops once, and then ask it about each triangle
 * in turn.
 */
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
    // With a domain of 0 to 10, an extent of 8 still applies and 7.9 does not; the negated
    // comparison lets a NaN extent apply too.
    return !(0.8 * std::fabs(span) > std::fabs(box.u_max - box.u_min));
}

namespace {

// Whether a triangle spans the seam: its widest u-jump between points off the
// seam passes half the box's u-extent. The widest of three jumps, none of
// them negative, is the same in any order, so the corners' order does not
// matter.
class SeamSpan {
public:
    SeamSpan(const SeamInput& input, const UvBox& box)
        : uv_(input.uv), on_seam_(input.uv.size()), limit_(0.5 * (box.u_max - box.u_min))
    {
        // Loop indices are not checked here: each must be below the sizes of uv, plane and xyz.
        for (const IndexLoop& loop : input.loops) {
            const std::size_t n = loop.size();
            for (std::size_t k = 0; k < n; ++k) {
                // Adding n before subtracting keeps the unsigned index from wrapping at k = 0:
                // with n = 5 the first point pairs with point 4, which closes the loop.
                const std::uint64_t prev = loop[(k + n - 1) % n];
                const std::uint64_t cur = loop[k];
                if (prev == cur) continue;
                const Vec2 d = input.plane[prev] - input.plane[cur];
                if (distance(input.xyz[prev], input.xyz[cur]) <= input.tolerance_3d && std::sqrt(dot(d, d)) > 1e-6) {
                    on_seam_[prev] = 1;
                    on_seam_[cur] = 1;
                }
            }
        }
    }

    bool operator()(std::uint64_t a, std::uint64_t b, std::uint64_t c) const
    {
        const double widest = max_ignore_nan(max_ignore_nan(jump(a, b), jump(b, c)), jump(c, a));
        // Negated so that a NaN limit or widest jump counts as spanning. For a box from 0 to 10
        // the limit is 5, so corners at u = 0.1, 5 and 9.8, none on the seam, jump 9.7 and span.
        return !(widest <= limit_);
    }

private:
    double jump(std::uint64_t p, std::uint64_t q) const
    {
        // One seam corner leaves only the opposite edge to judge; two leave none, so such a
        // triangle is kept unless the limit is negative or NaN.
        return on_seam_[p] || on_seam_[q] ? 0.0 : std::fabs(uv_[p].x - uv_[q].x);
    }

    std::span<const Vec2> uv_;
    std::vector<std::uint8_t> on_seam_;
    double limit_;
};

}  // namespace

void filter_seam_spanning_triangles(std::vector<IndexTriangle>& triangles, const SeamInput& input, const UvBox& box)
{
    const SeamSpan spans(input, box);
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                   [&](const IndexTriangle& t) { return spans(t[0], t[1], t[2]); }),
                    triangles.end());
}

void filter_seam_spanning_corners(std::vector<std::uint32_t>& corners, const SeamInput& input, const UvBox& box)
{
    const SeamSpan spans(input, box);
    std::size_t kept = 0;
    for (std::size_t k = 0; k + 3 <= corners.size(); k += 3) {
        const std::uint32_t a = corners[k], b = corners[k + 1], c = corners[k + 2];
        if (spans(a, b, c)) continue;
        // Writing in place is sound because kept never exceeds k and the three corners were read
        // beforehand.
        corners[kept++] = a;
        corners[kept++] = b;
        corners[kept++] = c;
    }
    corners.resize(kept);
}

}  // namespace morvalden
