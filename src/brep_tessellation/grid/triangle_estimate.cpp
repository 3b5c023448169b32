/*
 * Predicts a triangle count face by face, without building a mesh. The trim loops of a face are
 * sampled into one list of points, which yields a boundary term from its sharp corners. A curved
 * face adds a grid term, taken either from the surface's whole domain or from the parameter box of
 * those same samples, and the sum is doubled. Integer sums and products stop at the largest value
 * instead of wrapping, so a huge model still compares as huge.
 */
#include "brep_tessellation/grid/triangle_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "uv_meshing/grid/parameter_density.h"
#include "uv_meshing/grid/grid_parameters.h"
#include "uv_meshing/grid/parameter_refinement.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tests against kMax - b, which cannot wrap, before the sum is formed.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

// The quotient kMax / a rounds down, so b exceeds it exactly when a * b would overflow; the zero
// test keeps the division defined.
std::uint64_t multiply_saturating(std::uint64_t a, std::uint64_t b) noexcept
{
    return a != 0 && b > kMax / a ? kMax : a * b;
}

// Plain unsigned subtraction would wrap: one grid line less two dropped ones must give 0, not a
// number near kMax.
std::uint64_t minus_stopping_at_zero(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

std::vector<TrimSample> boundary_samples(const PreparedFace& face, double tolerance)
{
    std::vector<TrimSample> all;
    for (const PreparedLoop& loop : face.loops) {
        std::optional<Vec2> previous_end;
        for (const TrimLoopSource* source : loop.sources) {
            const std::vector<TrimSample> got = source->sample_trim(previous_end, tolerance);
            all.insert(all.end(), got.begin(), got.end());
        }
    }
    return all;
}

// The samples as one closed cycle (across loop boundaries): indices where the
// boundary turns by more than about half a degree.
std::uint64_t sharp_corners(const std::vector<TrimSample>& s) noexcept
{
    const std::size_t n = s.size();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before taking 1 away keeps the unsigned index from wrapping; with n = 4 the
        // point before index 0 is index 3.
        const Vec3 a = s[i].point - s[(i + n - 1) % n].point;
        const Vec3 b = s[(i + 1) % n].point - s[i].point;
        const double la = length(a);
        const double lb = length(b);
        // A side no longer than 1e-30 has no usable direction, so its point is not counted;
        // testing the lengths first also guards the two divisions.
        if (la > 1e-30 && lb > 1e-30 && dot(a / la, b / lb) < 0.99996) ++count;
    }
    return count;
}

// Nine normals spread over the whole domain (not the face) agreeing to within
// about 2.1 degrees of the first usable one.
bool surface_is_flat(const UvSurface& surface)
{
    if (surface.is_plane()) return true;
    const SurfaceDomain d = surface.domain();
    const double du = d.u1 - d.u0;
    const double dv = d.v1 - d.v0;
    std::optional<Vec3> reference;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            // The probes sit in the middle of a 3 by 3 split: a domain from 0 to 3 is probed at
            // 0.5, 1.5 and 2.5, away from its borders, where a normal may vanish, as at a pole.
            const Vec3 n = surface.normal((du * (k + 0.5)) / 3 + d.u0, ((j + 0.5) * dv) / 3 + d.v0);
            const double len = length(n);
            if (len <= 1e-30) continue;
            const Vec3 unit = n / len;
            if (!reference) {
                reference = unit;
            } else if (!(dot(unit, *reference) > 0.9993)) {
                return false;
            }
        }
    }
    // Also reached when none of the nine normals was usable, so such a surface counts as flat.
    return true;
}

// The factor 0.6 becomes 1.2 once face_estimate doubles the sum. With 11 by 6 lines and one
// dropped per direction there are 10 * 5 = 50 cells, giving 30 here and 60 in the face's result.
std::uint64_t grid_term(std::uint64_t nu, std::uint64_t nv, std::uint64_t dropped)
{
    const std::uint64_t cells =
        multiply_saturating(minus_stopping_at_zero(nu, dropped), minus_stopping_at_zero(nv, dropped));
    return saturating_cast<std::uint64_t>(0.6 * static_cast<double>(cells));
}

// About 1.2 triangles per cell of the capped domain grid.
std::uint64_t domain_grid_term(const UvSurface& surface, double tolerance, double limit)
{
    const SurfaceDomain d = surface.domain();
    const auto [bu, bv] = surface.breakpoints();
    // The u list is refined over the u range while the probes lie across v; the v list below swaps
    // the roles.
    const std::vector<double> u = refined_parameter_list(RefinementCriterion::chord_deviation, ParameterDirection::u, bu,
                                                     seven_probes(d.v0, d.v1), surface, d.u0, d.u1, limit, tolerance);
    const std::vector<double> v = refined_parameter_list(RefinementCriterion::chord_deviation, ParameterDirection::v, bv,
                                                     seven_probes(d.u0, d.u1), surface, d.v0, d.v1, limit, tolerance);
    const GridParameters capped = cap_uv_grid_size(u, v);
    // One fewer than the number of lines is the number of cells in a direction.
    return grid_term(capped.u.size(), capped.v.size(), 1);
}

// About 1.2 triangles per interior point of the grid over the samples' box.
std::uint64_t box_grid_term(const UvSurface& surface, const std::vector<TrimSample>& samples, double tolerance)
{
    // The inverted infinite bounds let the first sample set all four. The caller returns early for
    // a face without samples, so the box is not left inverted.
    double u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
    for (const TrimSample& s : samples) {
        u_min = min_ignore_nan(u_min, s.uv.x);
        u_max = max_ignore_nan(u_max, s.uv.x);
        v_min = min_ignore_nan(v_min, s.uv.y);
        v_max = max_ignore_nan(v_max, s.uv.y);
    }
    const auto [bu, bv] = surface.breakpoints();
    // The infinite limit means the maximum edge length has no part in this grid, unlike the domain
    // grid.
    const std::vector<double> u = refined_parameter_list(RefinementCriterion::deviation_only, ParameterDirection::u, bu,
                                                     seven_probes(v_min, v_max), surface, u_min, u_max, kInf, tolerance);
    const std::vector<double> v = refined_parameter_list(RefinementCriterion::deviation_only, ParameterDirection::v, bv,
                                                     seven_probes(u_min, u_max), surface, v_min, v_max, kInf, tolerance);
    // Dropping two lines per direction leaves the interior points: 5 by 4 lines have 3 * 2 = 6.
    return grid_term(merge_uniform_parameters(u, u_min, u_max).size(), merge_uniform_parameters(v, v_min, v_max).size(),
                     2);
}

std::uint64_t face_estimate(const PreparedFace& face, double tolerance, double limit)
{
    const std::vector<TrimSample> samples = boundary_samples(face, tolerance);
    const std::uint64_t n = samples.size();
    // A smooth closed boundary may have no sharp corner, yet it still counts as 3. With fewer than
    // three samples the sample count itself is used, and an empty boundary counts as 1.
    const std::uint64_t boundary = n >= 3 ? std::max<std::uint64_t>(sharp_corners(samples), 3) : std::max<std::uint64_t>(n, 1);
    // The empty test comes first because the box grid needs at least one sample. Flat faces return
    // the boundary term without the doubling applied below.
    if (n == 0 || surface_is_flat(*face.surface)) return boundary;
    const std::uint64_t grid = face.surface->prefers_grid() ? domain_grid_term(*face.surface, tolerance, limit)
                                                            : box_grid_term(*face.surface, samples, tolerance);
    const std::uint64_t sum = add_saturating(grid, boundary);
    // Doubling a sum of 2^63 or more would wrap, so it saturates; otherwise 30 for the grid and 10
    // corners give 80.
    return sum >= (std::uint64_t{1} << 63) ? kMax : 2 * sum;
}

}  // namespace

std::uint64_t estimate_face_grid_triangles(std::span<const PreparedFace> faces, double chord_tolerance,
                                           double max_edge_length)
{
    // Zero, negative and NaN lengths all fail this comparison and so mean no limit.
    const double limit = max_edge_length > 0.0 ? max_edge_length : kInf;
    std::uint64_t total = 0;
    for (const PreparedFace& face : faces) total = add_saturating(total, face_estimate(face, chord_tolerance, limit));
    return total;
}

std::uint64_t estimate_brep_triangle_count(const TrimmedBrep& brep, double chord_tolerance, double max_edge_length)
{
    const FacePreparation preparation(brep);
    return estimate_face_grid_triangles(preparation.faces(), chord_tolerance, max_edge_length);
}

}  // namespace morvalden
