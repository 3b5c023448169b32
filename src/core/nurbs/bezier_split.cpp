// NURBS curves as rational cubic Bezier pieces.
// Bezier decomposition and degree elevation of the homogeneous control polygon:
// L. Piegl, W. Tiller, "The NURBS Book", 2nd ed., 1997 (algorithm A5.6, section 5.5).

#include "core/nurbs/bezier_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/bounds.h"
#include "core/numeric.h"
#include "core/scratch_buffer.h"
#include "core/vector_room.h"
#include "core/nurbs/homogeneous.h"
#include "core/nurbs/nurbs_clamp.h"
#include "core/nurbs/nurbs_curve_points.h"

namespace morvalden {
namespace {

constexpr double kKnotTolerance = 1e-12;

struct BezierSegments {
    std::size_t count = 0;
    std::vector<Vec4> points;  // p + 1 per segment, one segment after the other
};

// The Bezier segments of the homogeneous control polygon. Without `blend` only
// the segments are counted: pieces above cubic degree are never used, and
// blending them would cost the square of the degree per segment. Stops early
// (fewer segments) where knots out of order would send an index past the lists.
BezierSegments bezier_decomposition(const NurbsCurve& c, bool blend)
{
    const std::uint64_t p = c.degree;
    const std::uint64_t n = c.control_points.size();
    const std::uint64_t m = n + p;
    const std::vector<double>& U = c.knots;
    auto point = [&](std::uint64_t i) { return homogeneous(c.control_points[i], c.weights[i]); };

    // Blending is asked up to cubic degree, so the working segments fit on the
    // stack; the segments come to at most one per knot span.
    BezierSegments out;
    const std::size_t working = blend ? static_cast<std::size_t>(p + 1) : 0;
    ScratchBuffer<Vec4, 4> q_room(working), next_room(working);
    ScratchBuffer<double, 4> alphas(working);
    Vec4* q = q_room.data();
    Vec4* next = next_room.data();
    if (blend) {
        out.points.reserve((n > p ? n - p : 1) * working);
        for (std::uint64_t i = 0; i <= p; ++i) q[i] = point(i);
    }
    std::uint64_t a = p, b = p + 1;
    while (b < m) {
        const std::uint64_t i = b;
        while (b < m && std::fabs(U[b + 1] - U[b]) < kKnotTolerance) ++b;
        const std::uint64_t mult = b - i + 1;
        if (mult < p && blend) {
            const double numer = U[b] - U[a];
            for (std::uint64_t j = p; j > mult; --j) {
                const double gap = U[a + j] - U[a];
                alphas[j - mult - 1] = gap > kKnotTolerance ? numer / gap : 0.0;
            }
            const std::uint64_t r = p - mult;
            for (std::uint64_t j = 1; j <= r; ++j) {
                const std::uint64_t save = r - j, s = mult + j;
                for (std::uint64_t k = p; k >= s; --k) {
                    const double alpha = alphas[k - s];
                    q[k] = alpha * q[k] + (1.0 - alpha) * q[k - 1];
                }
                if (b < m) next[save] = q[p];
            }
        }
        ++out.count;
        if (blend) out.points.insert(out.points.end(), q, q + working);
        if (b < m) {
            // The next segment reads control points up to b; a disordered knot list
            // may end a group past the last one. Keeping b < n also keeps a + p < m.
            if (b >= n) break;
            if (blend) {
                for (std::uint64_t k = p - std::min(mult, p); k <= p; ++k) next[k] = point(b - p + k);
                std::swap(q, next);
            }
            a = b;
            b = b + 1;
        }
    }
    return out;
}

// Raises a Bezier segment of up to 4 homogeneous points to exactly 4.
std::array<Vec4, 4> elevate_to_cubic(std::span<const Vec4> segment)
{
    std::array<Vec4, 4> pts{};
    std::copy(segment.begin(), segment.end(), pts.begin());
    for (std::size_t count = segment.size(); count < 4; ++count) {
        const std::size_t d = count - 1;
        std::array<Vec4, 4> raised{};
        raised[0] = pts[0];
        for (std::size_t i = 1; i <= d; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(d + 1);
            raised[i] = f * pts[i - 1] + (1.0 - f) * pts[i];
        }
        raised[d + 1] = pts[d];
        pts = raised;
    }
    return pts;
}

// evaluate_nurbs_curve's points, the last one kept: the straight pieces of a
// segment start where those of the segment before end, mostly at the very
// same parameter.
class PiecePoints {
public:
    explicit PiecePoints(const NurbsCurve& c) : c_(c) {}

    Vec3 operator()(double t)
    {
        if (!kept_ || !same_bits(t, t_)) {
            if (!points_) points_.emplace(c_);
            point_ = points_->point(t);
            t_ = t;
            kept_ = true;
        }
        return point_;
    }

private:
    const NurbsCurve& c_;
    std::optional<NurbsCurvePoints> points_;  // made at the first point
    double t_ = 0.0;
    Vec3 point_;
    bool kept_ = false;
};

void append_straight_pieces(PiecePoints& curve, double t0, double dt, std::vector<RangedCubicBezier>& out)
{
    make_room(out, 8);
    Vec3 previous = curve(t0);
    for (int k = 1; k <= 8; ++k) {
        const Vec3 current = curve(t0 + k * dt * 0.125);
        const Vec3 step = current - previous;
        const CubicBezierSegment piece{previous, previous + step / 3.0, previous + (step * 2.0) / 3.0, current,
                                       1.0, 1.0, 1.0, 1.0};
        out.push_back({piece, t0 + (k - 1) * dt * 0.125, t0 + k * dt * 0.125});
        previous = current;
    }
}

// Whether every exact piece is sure to pass the comparison with the curve
// below, so that it need not be run. The pieces are then the curve itself: a
// degree of 1 to 3, clamped ends, distinct knot values far enough apart that
// both the decomposition and the breaks keep them apart, no interior knot
// repeated past the degree (so the curve is continuous where a parameter
// rounds across a break) and positive weights. What rounding adds to a gap is
// then some hundred roundings of the largest coordinate times the spread of
// the weights, plus the slope times the rounding of the parameter, which the
// bounds here keep below a thousandth of the tolerance.
bool pieces_surely_match(const NurbsCurve& c, double tol) noexcept
{
    const std::uint64_t p = c.degree;
    const std::size_t n = c.control_points.size();
    if (p < 1 || p > 3 || n <= p || c.weights.size() != n || c.knots.size() != n + p + 1) return false;
    const std::vector<double>& U = c.knots;
    const double first = U.front(), last = U.back();
    if (!(std::isfinite(first) && std::isfinite(last) && first < last)) return false;
    const double least_gap = std::max(4.0 * kKnotTolerance, 1e-4 * std::max(std::fabs(first), std::fabs(last)));
    std::size_t group_start = 0;
    for (std::size_t j = 1; j <= U.size(); ++j) {
        if (j < U.size() && U[j] == U[j - 1]) continue;
        const std::size_t length = j - group_start;
        const bool end_group = group_start == 0 || j == U.size();
        if (end_group ? length != p + 1 : length > p) return false;
        if (j < U.size() && !(U[j] - U[j - 1] >= least_gap)) return false;
        group_start = j;
    }
    double lightest = c.weights[0], heaviest = c.weights[0];
    for (const double w : c.weights) {
        if (!(w > 0.0) || !std::isfinite(w)) return false;
        lightest = std::min(lightest, w);
        heaviest = std::max(heaviest, w);
    }
    const double spread = heaviest / lightest;
    if (!(spread <= 10.0)) return false;
    double largest = 0.0;
    for (const Vec3& q : c.control_points) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return false;
        largest = std::max({largest, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
    }
    return 1e-9 * largest * spread <= tol;
}

std::vector<RangedCubicBezier> convert_clamped(const NurbsCurve& c)
{
    const std::uint64_t p = c.degree;
    const std::uint64_t n = c.control_points.size();
    const double end = c.knots[n];

    // One break per distinct knot from p to n at most: on the stack for most curves.
    ScratchBuffer<double, 32> break_room(n >= p ? n - p + 1 : 1);
    std::size_t break_count = 0;
    break_room[break_count++] = c.knots[p];
    for (std::uint64_t j = p + 1; j <= n; ++j) {
        const double k = c.knots[j];
        if (k <= end + 1e-9 && k > break_room[break_count - 1] + kKnotTolerance) {
            break_room[break_count++] = std::min(k, end);
        }
    }
    const std::span<const double> breaks = break_room.span().first(break_count);

    const std::size_t segment_size = p + 1;
    const BezierSegments segments = bezier_decomposition(c, segment_size <= 4);
    const std::size_t pairs = std::min(segments.count, breaks.size() - 1);
    const double tol = max_ignore_nan(box_of(c.control_points).diagonal() * 0.001, 1e-9);

    const bool sure = segment_size <= 4 && pieces_surely_match(c, tol);

    std::vector<RangedCubicBezier> out;
    // A piece the exact conversion misses, and every piece of a degree above
    // 3, becomes eight straight ones.
    out.reserve(segment_size <= 4 ? pairs : 8 * pairs);
    PiecePoints curve(c);
    for (std::size_t i = 0; i < pairs; ++i) {
        const double t0 = breaks[i], t1 = breaks[i + 1], dt = t1 - t0;
        if (segment_size <= 4) {
            const auto h = elevate_to_cubic(std::span<const Vec4>(segments.points).subspan(i * segment_size, segment_size));
            const CubicBezierSegment piece{dehomogenize(h[0]), dehomogenize(h[1]), dehomogenize(h[2]),
                                           dehomogenize(h[3]), h[0].w, h[1].w, h[2].w, h[3].w};
            bool matches = true;
            for (int k = 1; k <= 3 && matches && !sure; ++k) {
                const double gap = distance(evaluate_cubic_bezier(piece, k / 3.0),
                                            curve(t0 + (k == 3 ? dt : k * dt / 3.0)));
                matches = gap <= tol;
            }
            if (matches) {
                out.push_back({piece, t0, t1});
                continue;
            }
        }
        append_straight_pieces(curve, t0, dt, out);
    }
    return out;
}

}  // namespace

std::vector<RangedCubicBezier> nurbs_curve_to_cubic_beziers(const NurbsCurve& c)
{
    const auto domain = nurbs_curve_domain(c);
    // An inverted or NaN domain comes from a broken file: such a curve is invalid.
    if (!domain || !(domain->first <= domain->second)) return {};
    if (const auto clamped = clamp_nurbs_curve(c)) return convert_clamped(*clamped);
    return convert_clamped(c);
}

std::vector<CubicBezierSegment> trimmed_nurbs_to_cubic_beziers(const NurbsCurve& c,
                                                              std::span<const std::pair<double, double>> ranges)
{
    std::vector<CubicBezierSegment> out;
    if (ranges.empty()) return out;
    const std::vector<RangedCubicBezier> pieces = nurbs_curve_to_cubic_beziers(c);
    for (const auto& [first, second] : ranges) {
        const double lo = min_propagate_nan(first, second), hi = max_propagate_nan(first, second);
        for (const RangedCubicBezier& piece : pieces) {
            const double s0 = piece.t0, s1 = piece.t1;
            const double start = max_propagate_nan(s0, lo), end = min_propagate_nan(s1, hi);
            // Written so that a NaN range end skips the piece instead of keeping it whole.
            if (!(start + 1e-12 < end)) continue;
            if (std::fabs(start - s0) <= 1e-9 && std::fabs(end - s1) <= 1e-9) {
                out.push_back(piece.bezier);
            } else if (std::fabs(s1 - s0) > 1e-12) {
                out.push_back(cubic_bezier_subsegment(piece.bezier, (start - s0) / (s1 - s0), (end - s0) / (s1 - s0)));
            }
        }
    }
    return out;
}

}  // namespace morvalden
