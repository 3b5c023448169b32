/*
 * Evaluates, cuts, reverses and flattens rational cubic Bezier segments, and builds them from
 * straight lines and conic arcs. Evaluation and cutting lift the control points to homogeneous
 * form, blend them linearly there and divide by the weight last, which keeps the result exact for
 * weighted curves but for rounding. Flattening works from evaluated points alone and never cuts
 * control points. No state is kept between calls.
 */
#include "core/nurbs/cubic_bezier.h"

#include <cmath>
#include <numbers>

#include "core/numeric.h"
#include "core/nurbs/homogeneous.h"

namespace morvalden {
namespace {

// Bound on the pieces of one arc (16384 full turns): a sweep read from a file
// must not size an unbounded list.
constexpr std::int64_t kMaxArcPieces = std::int64_t{1} << 16;

struct HomogeneousCubic {
    Vec4 p[4];
};

HomogeneousCubic to_homogeneous(const CubicBezierSegment& s) noexcept
{
    return {{homogeneous(s.p0, s.w0), homogeneous(s.p1, s.w1), homogeneous(s.p2, s.w2), homogeneous(s.p3, s.w3)}};
}

Vec4 lerp(Vec4 a, Vec4 b, double t) noexcept
{
    // Weighting both ends, rather than adding t * (b - a) to a, gives back finite a at t = 0 and
    // finite b at t = 1 without rounding.
    const double u = 1.0 - t;
    return u * a + t * b;
}

// De Casteljau split at t: the left part [0, t] and the right part [t, 1].
void split(const HomogeneousCubic& c, double t, HomogeneousCubic* left, HomogeneousCubic* right) noexcept
{
    const Vec4 a = lerp(c.p[0], c.p[1], t), b = lerp(c.p[1], c.p[2], t), d = lerp(c.p[2], c.p[3], t);
    const Vec4 ab = lerp(a, b, t), bd = lerp(b, d, t);
    const Vec4 m = lerp(ab, bd, t);
    if (left) *left = {{c.p[0], a, ab, m}};
    // Both halves hold the same m, so they meet without a gap. A null pointer skips the half a
    // caller does not need.
    if (right) *right = {{m, bd, d, c.p[3]}};
}

Vec3 cartesian_or_origin(Vec4 h) noexcept
{
    if (std::fabs(h.w) <= 1e-12) return {};
    return {h.x / h.w, h.y / h.w, h.z / h.w};
}

// Appends the end of each accepted chord but never its start, so the caller must push the first
// point. The left half is finished before the right one, which keeps the points in parameter
// order.
void flatten_span(const CubicBezierSegment& s, int depth, double a, double b, double tol, std::vector<Vec3>& out)
{
    // Iterates over the right half and recurses into the left one: depth stays below 21.
    for (;;) {
        const Vec3 pa = evaluate_cubic_bezier(s, a);
        const Vec3 pb = evaluate_cubic_bezier(s, b);
        const double m = (a + b) * 0.5;
        const Vec3 pm = evaluate_cubic_bezier(s, m);
        if (depth > 19 || tol >= length(pm - (pa + pb) * 0.5)) {
            out.push_back(pb);
            return;
        }
        ++depth;
        flatten_span(s, depth, a, m, tol, out);
        a = m;
    }
}

}  // namespace

CubicBezierSegment straight_cubic_segment(Vec3 a, Vec3 b) noexcept
{
    const Vec3 d = (b - a) * (1.0 / 3.0);
    return {a, a + d, a + d * 2.0, b, 1.0, 1.0, 1.0, 1.0};
}

CubicBezierSegment reversed_cubic_segment(const CubicBezierSegment& s) noexcept
{
    return {s.p3, s.p2, s.p1, s.p0, s.w3, s.w2, s.w1, s.w0};
}

Vec3 evaluate_cubic_bezier(const CubicBezierSegment& s, double t) noexcept
{
    const HomogeneousCubic c = to_homogeneous(s);
    const Vec4 a = lerp(c.p[0], c.p[1], t), b = lerp(c.p[1], c.p[2], t), d = lerp(c.p[2], c.p[3], t);
    const Vec4 m = lerp(lerp(a, b, t), lerp(b, d, t), t);
    return {m.x / m.w, m.y / m.w, m.z / m.w};
}

CubicBezierSegment cubic_bezier_subsegment(const CubicBezierSegment& s, double t0, double t1) noexcept
{
    // The second split runs on the left part, whose own parameter covers [0, t1], so t0 is
    // rescaled: 0.25 to 0.75 gives 1/3. With t1 near zero the quotient is meaningless and 0 keeps
    // the whole left part.
    const double s0 = std::fabs(t1) > 1e-12 ? t0 / t1 : 0.0;
    HomogeneousCubic left, piece;
    split(to_homogeneous(s), t1, &left, nullptr);
    split(left, s0, nullptr, &piece);
    return {cartesian_or_origin(piece.p[0]), cartesian_or_origin(piece.p[1]), cartesian_or_origin(piece.p[2]),
            cartesian_or_origin(piece.p[3]), piece.p[0].w, piece.p[1].w, piece.p[2].w, piece.p[3].w};
}

std::vector<Vec3> flatten_cubic_bezier(const CubicBezierSegment& s, double tolerance)
{
    const double tol = max_ignore_nan(tolerance, 1e-12);
    std::vector<Vec3> out;
    out.push_back(evaluate_cubic_bezier(s, 0.0));
    flatten_span(s, 0, 0.0, 1.0, tol, out);
    return out;
}

std::vector<CubicBezierSegment> conic_arc_to_cubic_beziers(Vec3 centre, Vec3 x_axis, Vec3 y_axis, double r1, double r2,
                                                          double a0, double a1)
{
    const double sweep = a1 - a0;
    // At most a quarter turn per piece: a sweep of 2.0 gives ceil(1.27) = 2 pieces of h = 1.0.
    const double pieces = std::ceil(std::fabs(sweep) / (std::numbers::pi / 2.0));
    // A NaN sweep makes one piece.
    std::int64_t n = sweep == sweep ? saturating_cast<std::int64_t>(pieces) : 1;
    // A zero sweep would give no piece and a division by zero below.
    if (n < 1) n = 1;
    if (n > kMaxArcPieces) n = kMaxArcPieces;
    const double h = sweep / static_cast<double>(n);
    // An arc is a rational quadratic with middle weight cos(h / 2); raising it to a cubic gives
    // the inner weights (1 + k) / 3. A quarter turn has k = 1.4142 and w = 0.8047.
    const double k = 2.0 * std::fabs(std::cos(h / 2.0));
    const double w = (k + 1.0) / 3.0;
    const auto point = [&](double a) { return centre + x_axis * (r1 * std::cos(a)) + y_axis * (r2 * std::sin(a)); };
    std::vector<CubicBezierSegment> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        // Multiplied out from a0 rather than summed, so rounding does not build up over many
        // pieces.
        const double alpha = a0 + static_cast<double>(i) * h;
        const double beta = alpha + h;
        const Vec3 p0 = point(alpha), p3 = point(beta);
        const double denom = 1.0 + std::cos(h);
        // Where the end tangents meet: from 0 to a quarter turn it is the corner (r1, r2) in the
        // axes. Pieces of at most a quarter turn keep denom at about 1 or more.
        const Vec3 q = centre + x_axis * (r1 * (std::cos(alpha) + std::cos(beta)) / denom) +
                       y_axis * (r2 * (std::sin(alpha) + std::sin(beta)) / denom);
        out.push_back({p0, (p0 + q * k) / (1.0 + k), (p3 + q * k) / (1.0 + k), p3, 1.0, w, w, 1.0});
    }
    return out;
}

}  // namespace morvalden
