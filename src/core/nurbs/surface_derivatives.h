#pragma once
// First partial derivatives, normals and isocurves of NURBS surfaces, and their
// packing into 32-bit floats for GPU evaluation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/vec.h"

namespace morvalden {

// (Su, Sv) at (u, v), clamped into the domain; none for an invalid surface, an
// inverted or NaN domain, or a zero weight at that place. A NaN parameter gives
// NaN vectors. Allocates nothing up to degree 15 in both directions.
std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivatives(const NurbsSurface& s, double u, double v);

// evaluate_nurbs_surface(s, u, v) and nurbs_surface_derivatives(s, u, v), the
// same bits as those two calls, from one pass over the control net where the
// degrees are small (up to 7): a point and its normal cost little more than
// the normal.
struct NurbsPointAndDerivatives {
    Vec3 point;
    std::optional<std::pair<Vec3, Vec3>> derivatives;
};
NurbsPointAndDerivatives nurbs_surface_point_and_derivatives(const NurbsSurface& s, double u, double v);

// The homogeneous point and first derivatives that nurbs_surface_derivatives
// and nurbs_surface_point_and_derivatives take at (u, v), clamped into
// `domain` (nurbs_surface_ordered_domain(s)), the same bits, from one pass
// over the patch at the place where the degrees allow (1 to 7 each way, on a
// processor with 256-bit instructions); false where not, out left alone.
bool nurbs_surface_patch_derivatives(const NurbsSurface& s, const std::array<double, 4>& domain, double u, double v,
                                     NetPointAndDerivatives& out) noexcept;

// The same point (bit for bit evaluate_nurbs_surface) and derivatives from
// one pass over the rows of the net only: each row reduced along v gives its
// derivative along v with its point, and the rows' reduction along u both
// derivatives. The derivatives are those of nurbs_surface_derivatives up to
// rounding, not bit for bit: for Newton steps, which need the slopes and not
// their bits. Above degree 7, and in an empty knot span (a knot repeated
// where the domain starts), it is nurbs_surface_point_and_derivatives.
NurbsPointAndDerivatives nurbs_surface_point_and_derivatives_by_rows(const NurbsSurface& s, double u, double v);
// The same for a caller that has nurbs_surface_ordered_domain(s) at hand.
NurbsPointAndDerivatives nurbs_surface_point_and_derivatives_by_rows(const NurbsSurface& s,
                                                                     const std::array<double, 4>& domain, double u,
                                                                     double v);

// The first derivative at t of the homogeneous curve of degree p whose
// control points k - p .. k are pts (k its knot span at t).
Vec4 nurbs_homogeneous_first_derivative(std::span<const Vec4> pts, std::uint64_t p, std::uint64_t k,
                                        std::span<const double> knots, double t);
// The same with the blend factors of its recurrence given: de_boor_factors(p -
// 1, k - 1, knots.subspan(1), t, factors), which are those of
// de_boor_factors(p, k, knots, t) after the first p, the same bits.
Vec4 nurbs_homogeneous_first_derivative(std::span<const Vec4> pts, std::uint64_t p, std::uint64_t k,
                                        std::span<const double> knots, std::span<const BlendFactor> factors);

// (Su, Sv) from the homogeneous point a and its partial derivatives du and dv
// by the quotient rule; none where the weight a.w is zero.
std::optional<std::pair<Vec3, Vec3>> nurbs_derivatives_from_homogeneous(Vec4 a, Vec4 du, Vec4 dv);

// su x sv normalised; none where one vanishes against the other, or where they
// are not numbers or too large to normalise.
std::optional<Vec3> nurbs_unit_normal(Vec3 su, Vec3 sv);

// The bodies of the two above, inline for the loops that take them at every
// node of a grid, where the calls, the vectors passed by value and the pair
// in between cost about as much again as the arithmetic.
[[gnu::always_inline]] inline std::optional<std::pair<Vec3, Vec3>> nurbs_derivatives_from_homogeneous_inline(
    const Vec4& a, const Vec4& du, const Vec4& dv)
{
    if (std::fabs(a.w) <= kNurbsZero) return std::nullopt;
    const Vec3 point{a.x / a.w, a.y / a.w, a.z / a.w};
    const Vec3 su = (Vec3{du.x, du.y, du.z} - point * du.w) / a.w;
    const Vec3 sv = (Vec3{dv.x, dv.y, dv.z} - point * dv.w) / a.w;
    return std::pair{su, sv};
}

[[gnu::always_inline]] inline std::optional<Vec3> nurbs_unit_normal_inline(const Vec3& su, const Vec3& sv)
{
    const double a = length(su), b = length(sv);
    // Written as "not clearly large enough" so that NaN derivatives (a NaN
    // parameter) give no normal and send the caller to its fallbacks.
    if (!(std::min(a, b) > std::max(a, b) * 1e-9)) return std::nullopt;
    const Vec3 n = cross(su, sv);
    const double m = length(n);
    // A length that overflows (control points near the double range) would
    // divide into a zero vector: no unit normal can be formed there.
    if (!(m > 1e-9 * a * b) || !(m > 1e-30) || !std::isfinite(m)) return std::nullopt;
    return n / m;
}

// nurbs_unit_normal of nurbs_derivatives_from_homogeneous(a, du, dv), the same
// bits; none where either gives none.
[[gnu::always_inline]] inline std::optional<Vec3> nurbs_unit_normal_from_homogeneous(const Vec4& a, const Vec4& du,
                                                                                      const Vec4& dv)
{
    const auto derivatives = nurbs_derivatives_from_homogeneous_inline(a, du, dv);
    if (!derivatives) return std::nullopt;
    return nurbs_unit_normal_inline(derivatives->first, derivatives->second);
}

// Su x Sv normalised; none where a derivative vanishes against the other, or
// where the derivatives are not numbers or too large to normalise.
std::optional<Vec3> nurbs_surface_normal_from_derivatives(const NurbsSurface& s, double u, double v);

// Unit normal, always present: retries at nudged parameters (poles), then uses
// differences of points, then (0, 0, 1). A surface without an ordered domain
// (invalid counts, knot lists too short, inverted or NaN ends) gives (0, 0, 1).
Vec3 nurbs_surface_normal(const NurbsSurface& s, double u, double v);

}  // namespace morvalden
