#pragma once
// Knot routines shared by all NURBS code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/nurbs/homogeneous.h"

namespace morvalden {

// Each value repeated by its multiplicity, walking both lists up to the shorter one.
std::vector<double> expand_knot_multiplicities(std::span<const double> values, std::span<const std::uint64_t> multiplicities);

// Span k with p <= k <= n of parameter t, n being the last control-point index.
// Callers guarantee knots.size() >= n + 2 and n >= p.
std::uint64_t find_knot_span(std::uint64_t n, std::uint64_t p, std::span<const double> knots, double t) noexcept;

// De Boor's recurrence over the p + 1 points d (control points k - p .. k); the
// curve point is left in d[p]. Callers guarantee the knot indices k - p + 1 .. k + p exist.
void de_boor_in_place(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t) noexcept;

// Levels first .. last (1 <= first, last <= p) of that recurrence; levels 1 .. p
// are de_boor_in_place. After level p - 1, p (d[p] - d[p - 1]) / (knots[k + 1] -
// knots[k]) is the derivative of the homogeneous curve.
void de_boor_levels(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                    std::uint64_t first, std::uint64_t last) noexcept;

// The blend factors of levels 1 .. p of that recurrence, level by level and
// within a level from j = p down to r, as pairs (BlendFactor): p (p + 1) / 2
// of them, which `factors` must hold. The functions below blend with them and
// give exactly what de_boor_in_place gives (its d[p]), so rows that share a
// span and parameter share one set.
void de_boor_factors(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                     std::span<BlendFactor> factors) noexcept;
// d[p] of the recurrence over d[0 .. p], d left as it is. May throw
// std::bad_alloc above degree 15.
Vec4 de_boor_reduce(const Vec4* d, std::uint64_t p, std::span<const BlendFactor> factors);
// The recurrence on the homogeneous points (points[c] w[c], w[c]), c = 0 ..
// p, giving its d[p]. May throw std::bad_alloc above degree 15, as its buffer
// then comes from the heap.
Vec4 de_boor_apply_to_points(const Vec3* points, const double* weights, std::uint64_t p,
                             std::span<const BlendFactor> factors);
// A blend factor with alpha and 1 - alpha each repeated over the four
// components of a homogeneous point (the lanes of the factor's pairs, twice):
// the form in which many points blend with one set of factors, each blend
// taking them from memory, where the pairs are spread into a register twice
// per blend. A grid lays out each parameter's factors once for all its rows.
struct WideBlendFactor {
    double alpha[4];
    double beta[4];
};
// The factors laid out wide, one for one.
void lay_out_blend_factors(std::span<const BlendFactor> factors, WideBlendFactor* out) noexcept;
// de_boor_reduce(lines[l], p, set l) into out[l] for every line, bit for bit,
// set l being the p (p + 1) / 2 laid-out factors from factors + l
// factor_stride (a stride of 0 blends every line with one set): the degree
// is told once for all the lines. May throw std::bad_alloc above degree 15.
void de_boor_reduce_lines(std::span<const Vec4* const> lines, std::uint64_t p, const WideBlendFactor* factors,
                          std::size_t factor_stride, Vec4* out);
// The same on the points (points[c stride], weights[c stride]): a column of a
// control net stored row by row.
Vec4 de_boor_apply_to_strided_points(const Vec3* points, const double* weights, std::size_t stride, std::uint64_t p,
                                      std::span<const BlendFactor> factors);
// de_boor_apply_to_strided_points for `lines` lines of a net that share one
// span and parameter, line l starting l line_stride points (and weights)
// after the first: out[l] gets line l's d[p], the same bits. The factors are
// laid out for all the lines once, which makes each blend cheaper than a
// line at a time. May throw std::bad_alloc above degree 15.
void de_boor_apply_to_lines(const Vec3* points, const double* weights, std::size_t stride, std::size_t line_stride,
                            std::uint64_t lines, std::uint64_t p, std::span<const BlendFactor> factors, Vec4* out);
// The first derivative at t of the homogeneous curve of degree p >= 1 whose
// control points k - p .. k are points[0 .. p] (k its span at t): the
// recurrence of degree p - 1 over its p control points p (points[i + 1] -
// points[i]) / (knots[k + i + 1] - knots[k + i + 1 - p]) (zero where that gap
// is), with factors de_boor_factors(p - 1, k - 1, knots.subspan(1), t). Those
// are the factors of de_boor_factors(p, k, knots, t) from its second level
// on (from index p): the same knots and parameter make each of them, so a
// point and its derivative share one list.
Vec4 de_boor_derivative(const Vec4* points, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                        std::span<const BlendFactor> factors);
// The p control points of that recurrence into out[0 .. p - 1]:
// de_boor_reduce(out, p - 1, factors) is then de_boor_derivative(points, p,
// k, knots, factors), bit for bit, so the points of a grid that share their
// rows and span make them once.
void de_boor_derivative_points(const Vec4* points, std::uint64_t p, std::uint64_t k, std::span<const double> knots,
                               Vec4* out) noexcept;
// d[p] of the recurrence (the bits of de_boor_apply_to_points, or of
// de_boor_reduce over d) and, from the two points of its level p - 1, the
// first derivative of the homogeneous curve at t: p (d[p] - d[p - 1]) /
// (knots[k + 1] - knots[k]), zero where that gap is (p >= 1, k the span at t,
// factors those of de_boor_factors(p, k, knots, t)). The derivative is that of
// de_boor_derivative up to rounding, not bit for bit; it costs one
// subtraction more than the point.
struct PointAndDerivative {
    Vec4 point;
    Vec4 derivative;
};
PointAndDerivative de_boor_apply_with_derivative(const Vec3* points, const double* weights, std::uint64_t p,
                                                 std::uint64_t k, std::span<const double> knots,
                                                 std::span<const BlendFactor> factors);
// de_boor_apply_with_derivative for `lines` rows of a net that share one
// span and parameter, row l starting l line_stride points (and weights) after
// the first: points_out[l] and derivatives_out[l] get row l's point and
// derivative, the same bits. The factors are laid out for all the rows once.
void de_boor_apply_to_lines_with_derivative(const Vec3* points, const double* weights, std::size_t line_stride,
                                            std::uint64_t lines, std::uint64_t p, std::uint64_t k,
                                            std::span<const double> knots, std::span<const BlendFactor> factors,
                                            Vec4* points_out, Vec4* derivatives_out);
PointAndDerivative de_boor_reduce_with_derivative(const Vec4* d, std::uint64_t p, std::uint64_t k,
                                                  std::span<const double> knots, std::span<const BlendFactor> factors);
// The same with the derivative formed as the curve evaluators form it,
// (d[p] - d[p - 1]) (p / (knots[k + 1] - knots[k])): bit for bit what
// evaluate_nurbs_curve_derivative takes for the homogeneous derivative.
PointAndDerivative de_boor_reduce_with_curve_derivative(const Vec4* d, std::uint64_t p, std::uint64_t k,
                                                        std::span<const double> knots,
                                                        std::span<const BlendFactor> factors);
// The rows of a net's patch of degrees p and q at (u, v): row l (l = 0 ..
// p) holds the q + 1 control points and weights from l row_stride after
// points and weights; ku and kv are the knot spans of u and v.
struct NetPatch {
    const Vec3* points;
    const double* weights;
    std::size_t row_stride;
    std::uint64_t p;
    std::uint64_t q;
    std::uint64_t ku;
    std::uint64_t kv;
    std::span<const double> knots_u;
    std::span<const double> knots_v;
    double u;
    double v;
};
// The homogeneous point of a patch and its first derivatives along u and v.
struct NetPointAndDerivatives {
    Vec4 point;
    Vec4 du;
    Vec4 dv;
};
// The patch's point and derivatives in one pass with everything in
// registers, where it can (degrees 1 to 7 in both directions, both spans
// non-empty, a processor with 256-bit instructions): the bits of
//   de_boor_factors(p, ku, knots_u, u, fu); de_boor_factors(q, kv, knots_v, v, fv);
//   de_boor_apply_to_lines_with_derivative(points, weights, row_stride, p + 1, q, kv, knots_v, fv, rows, slopes);
//   along_u = de_boor_reduce_with_derivative(rows, p, ku, knots_u, fu);
// with point and du those of along_u and dv de_boor_reduce(slopes, p, fu).
// False where it cannot, out left alone.
bool de_boor_patch_with_derivatives(const NetPatch& patch, NetPointAndDerivatives& out) noexcept;
// The patch's point and derivatives with the bits of the plain pass over the
// net, which reduces the columns along u for the derivative along v:
//   de_boor_factors(p, ku, knots_u, u, fu); de_boor_factors(q, kv, knots_v, v, fv);
//   de_boor_apply_to_lines(rows of the patch along v, fv) into rows;
//   du = de_boor_derivative(rows, p, ku, knots_u, fu from index p);
//   point = de_boor_reduce(rows, p, fu);
//   de_boor_apply_to_lines(columns of the patch along u, fu) into columns;
//   dv = de_boor_derivative(columns, q, kv, knots_v, fv from index q);
// in one pass with everything in registers, where it can (degrees 1 to 7 in
// both directions, a processor with 256-bit instructions); empty spans
// included. False where it cannot, out left alone.
bool de_boor_patch_with_net_derivatives(const NetPatch& patch, NetPointAndDerivatives& out) noexcept;
// d[p] of de_boor_in_place over the homogeneous points ((points[c] - origin)
// w[c], w[c]), c = 0 .. p, of span k at t: a curve point without a buffer of
// its control points. May throw std::bad_alloc above degree 15.
Vec4 de_boor_curve_point(const Vec3* points, const double* weights, Vec3 origin, std::uint64_t p, std::uint64_t k,
                         std::span<const double> knots, double t);

// de_boor_curve_point(points, weights, Vec3{}, p, k, knots, t), bit for
// bit, by a kernel for one degree that keeps the blend factors in
// registers, chosen once for the many points of a curve (knots points at
// the list's first knot). Null where there is none (degrees 1 to 7 on a
// processor with 256-bit instructions have one): the caller then takes
// de_boor_curve_point.
using CurvePointKernel = Vec4 (*)(const Vec3* points, const double* weights, const double* knots, std::uint64_t k,
                                  double t) noexcept;
CurvePointKernel curve_point_kernel(std::uint64_t p) noexcept;

// Distinct knot values strictly inside [knots[p], knots[n]] (more than 1e-9 of the
// span away from both ends and from each other). Empty when the list cannot hold
// both ends or the domain is not ordered.
std::vector<double> interior_knots(std::span<const double> knots, std::uint64_t p, std::uint64_t n);

// Whether every knot is finite and none is less than the one before it.
bool knots_finite_and_ordered(std::span<const double> knots) noexcept;

}  // namespace morvalden
