#include "brep_model/trimmed_brep/edge_curve_support.h"

#include <algorithm>
#include <cmath>

#include "parameter_space/loop_distance.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/error.h"
#include "core/nurbs/closest_step_bound.h"
#include "core/scratch_buffer.h"

namespace morvalden {

Vec3 evaluate_edge_curve_at(const EdgeCurveContext& context, double t)
{
    const Curve& c = *context.curve;
    if (context.closed_range && context.marked) {
        const auto [t0, t1] = *context.closed_range;
        const double r = std::fmod(t - t0, t1 - t0);
        return evaluate_curve_point(c, t0 + (r < 0.0 ? r + std::fabs(t1 - t0) : r));
    }
    if (const auto* nurbs = c.as<Curve::Nurbs>()) {
        const NurbsEdgeDomain d = nurbs_edge_domain(*nurbs);
        if (t > d.d1 + d.seam) t -= d.span;
        return evaluate_nurbs_curve(*nurbs, t);
    }
    return evaluate_curve_point(c, t);
}

EdgeCurvePoints::EdgeCurvePoints(const EdgeCurveContext& context) : context_(context)
{
    outer_nurbs_ = context.curve->as<Curve::Nurbs>();
    if (const auto* inner = innermost_curve(*context.curve).curve->as<Curve::Nurbs>()) points_.emplace(*inner);
}

Vec3 EdgeCurvePoints::operator()(double t)
{
    // The branches of evaluate_edge_curve_at, each NURBS evaluation through
    // points_, which gives evaluate_nurbs_curve's bits (evaluate_curve_point
    // evaluates the innermost curve).
    if (context_.closed_range && context_.marked) {
        const auto [t0, t1] = *context_.closed_range;
        const double r = std::fmod(t - t0, t1 - t0);
        const double at = t0 + (r < 0.0 ? r + std::fabs(t1 - t0) : r);
        return points_ ? points_->point(at) : evaluate_curve_point(*context_.curve, at);
    }
    if (outer_nurbs_) {
        if (!domain_) domain_ = nurbs_edge_domain(*outer_nurbs_);
        if (t > domain_->d1 + domain_->seam) t -= domain_->span;
        return points_->point(t);
    }
    return points_ ? points_->point(t) : evaluate_curve_point(*context_.curve, t);
}

namespace {

// Relative rounding allowed every evaluated point, distance and parameter:
// thousands of times the few units in the last place each of them rounds by.
constexpr double kSagRounding = 1e-12;

bool finite_vec(Vec3 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double largest_coordinate(Vec3 v) noexcept { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Bounds of a curve over the parameters asked about: |C''| at most second,
// |C'| at most first, evaluation rounding each coordinate by at most
// point_error; a NURBS curve's |C''| also on each knot span of its domain.
struct CurveBounds {
    double second = 0.0;
    double first = 0.0;
    double point_error = 0.0;
    std::vector<double> span_second;
};

std::optional<CurveBounds> conic_bounds(const Frame& f, double r1, double r2)
{
    // frame_point adds 0 z: a z axis that is not finite makes every point NaN.
    if (!finite_vec(f.origin) || !finite_vec(f.x_axis) || !finite_vec(f.y_axis) || !finite_vec(f.z_axis)) {
        return std::nullopt;
    }
    // origin + r1 cos t x + r2 sin t y: both derivatives are a x + b y with
    // (a, b) = (r1 c, r2 s), c^2 + s^2 = 1, whose squared length
    // a^2 |x|^2 + b^2 |y|^2 + 2 a b x.y is at most
    // max(r1^2 |x|^2, r2^2 |y|^2) + |r1 r2 x.y| (the frame need not be orthonormal).
    const double a = r1 * r1 * length_squared(f.x_axis), b = r2 * r2 * length_squared(f.y_axis);
    const double turn = std::sqrt(std::max(a, b) + std::fabs(r1 * r2 * dot(f.x_axis, f.y_axis)));
    const double size = largest_coordinate(f.origin) + std::fabs(r1) * length(f.x_axis) + std::fabs(r2) * length(f.y_axis);
    return CurveBounds{turn, turn, size * kSagRounding, {}};
}

// (end - start) t + start, t anywhere in [lo, hi].
std::optional<CurveBounds> line_bounds(const Curve::Line& line, double lo, double hi)
{
    if (!finite_vec(line.start) || !finite_vec(line.end)) return std::nullopt;
    const Vec3 d = line.end - line.start;
    const double t = std::max({1.0, std::fabs(lo), std::fabs(hi)});
    const double size = 2.0 * (largest_coordinate(line.start) + largest_coordinate(d) * t);
    return CurveBounds{0.0, length(d), size * kSagRounding, {}};
}

// The control points of C' are Q_i = p (P_{i+1} - P_i) / (u_{i+p+1} - u_{i+1}),
// those of C'' are (p - 1) (Q_{i+1} - Q_i) / (u_{i+p+1} - u_{i+2}); inside the
// domain each derivative is a convex blend of its control points. A zero
// denominator of the second kind is a knot repeated degree times: a kink.
std::optional<CurveBounds> nurbs_bounds(const NurbsCurve& c, double lo, double hi)
{
    constexpr std::uint64_t kMostDegree = 32;
    if (!nurbs_evaluates_as_polynomial(c) || c.degree < 2 || c.degree > kMostDegree) return std::nullopt;
    const std::uint64_t p = c.degree, n = c.control_points.size();
    const std::vector<double>& u = c.knots;
    if (!(lo >= u[p] && hi <= u[n])) return std::nullopt;
    // The maxima below would pass over a NaN.
    for (const Vec3& x : c.control_points) {
        if (!finite_vec(x)) return std::nullopt;
    }
    double size = 0.0, first = 0.0, second = 0.0;
    // |R_j|, j = 0 .. n - 3; on knot span k, C'' blends R_{k-p} .. R_{k-2}.
    // Only the spans' maxima are kept: the list is scratch, on the stack for
    // most curves.
    ScratchBuffer<double, 64> r(n - 2);
    Vec3 previous;
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        const Vec3 q = (c.control_points[i + 1] - c.control_points[i]) *
                       (static_cast<double>(p) / (u[i + p + 1] - u[i + 1]));
        first = std::max(first, length(q));
        if (i > 0) {
            const double gap = u[i + p] - u[i + 1];
            if (!(gap > 0.0)) return std::nullopt;
            r[i - 1] = length((q - previous) * (static_cast<double>(p - 1) / gap));
            second = std::max(second, r[i - 1]);
        }
        previous = q;
    }
    for (const Vec3& x : c.control_points) size = std::max(size, largest_coordinate(x));
    const double error = static_cast<double>(p + 2) * size * kSagRounding;
    std::vector<double> spans(n - p);
    for (std::uint64_t k = p; k < n; ++k) {
        spans[k - p] = *std::max_element(r.data() + (k - p), r.data() + (k - 1));
    }
    return CurveBounds{second, first, error, std::move(spans)};
}

std::optional<CurveBounds> curve_bounds(const Curve& c, double lo, double hi)
{
    if (const auto* line = c.as<Curve::Line>()) return line_bounds(*line, lo, hi);
    if (const auto* circle = c.as<Curve::Circle>()) return conic_bounds(circle->frame, circle->radius, circle->radius);
    if (const auto* e = c.as<Curve::Ellipse>()) return conic_bounds(e->frame, e->radius1, e->radius2);
    if (const auto* nurbs = c.as<Curve::Nurbs>()) return nurbs_bounds(*nurbs, lo, hi);
    return std::nullopt;
}

}  // namespace

std::optional<ChordSagBound> ChordSagBound::of(const Curve& working, double base, double delta)
{
    const double end = base + delta;
    if (!std::isfinite(base) || !std::isfinite(delta) || !std::isfinite(end)) return std::nullopt;
    const std::optional<CurveBounds> b = curve_bounds(working, std::min(base, end), std::max(base, end));
    if (!b) return std::nullopt;
    // Each parameter rounds by a few units of |base| + |delta|, so the pieces
    // are longer by at most `stretch` and their mid-parameters lie off their
    // middles by no more: the mid point moves by at most first * stretch.
    const double stretch = (std::fabs(base) + std::fabs(delta)) * kSagRounding;
    ChordSagBound out;
    out.second_ = b->second;
    out.stretch_ = stretch;
    // Three points' rounding moves the measured distance by no more than twice
    // the largest; the distance itself rounds relative to the points' size.
    out.margin_ = 4.0 * b->point_error + b->first * stretch;
    if (!std::isfinite(out.second_) || !std::isfinite(out.margin_)) return std::nullopt;
    if (const auto* nurbs = working.as<Curve::Nurbs>()) {
        out.knots_ = &nurbs->knots;
        out.degree_ = nurbs->degree;
        out.span_second_ = std::move(b->span_second);
    }
    return out;
}

double ChordSagBound::at(double h) const noexcept
{
    const double length = h + stretch_;
    return (length * length * 0.125 * second_ + margin_) * (1.0 + kSagRounding);
}

double ChordSagBound::over(double a, double b) const noexcept
{
    const double lo = std::min(a, b), hi = std::max(a, b);
    double second = second_;
    if (knots_ && !span_second_.empty()) {
        // The span k of t: the last k in [degree, degree + spans) with knots[k] <= t.
        const auto first = knots_->begin() + static_cast<std::ptrdiff_t>(degree_ + 1);
        const auto last = knots_->begin() + static_cast<std::ptrdiff_t>(degree_ + span_second_.size());
        const auto span = [&](double t) { return static_cast<std::size_t>(std::upper_bound(first, last, t) - first); };
        const std::size_t from = span(lo), to = span(hi);
        if (to < span_second_.size()) {
            second = *std::max_element(span_second_.begin() + static_cast<std::ptrdiff_t>(from),
                                       span_second_.begin() + static_cast<std::ptrdiff_t>(to + 1));
        }
    }
    const double length = hi - lo + stretch_;
    return (length * length * 0.125 * second + margin_) * (1.0 + kSagRounding);
}

std::vector<double> refit_nurbs_parameters(const Curve& c, std::span<const Vec3> points, std::vector<double> t)
{
    const auto* nurbs = c.as<Curve::Nurbs>();
    if (!nurbs || t.empty()) return t;
    if (t.size() != points.size()) fail("refit NURBS parameters: one parameter per point is needed");
    t[0] = nurbs_closest_parameter_near(*nurbs, points[0], t.size() > 1 ? t[1] : t[0]);
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = nurbs_closest_parameter_near(*nurbs, points[i], t[i - 1]);
    return t;
}

std::vector<double> unwrap_closed_curve_parameters(std::optional<std::pair<double, double>> closed_range,
                                                   std::vector<double> t)
{
    if (!closed_range || t.empty()) return t;
    const double a = closed_range->second - closed_range->first;
    double previous = t[0];
    for (std::size_t i = 1; i < t.size(); ++i) {
        double d = std::fmod(t[i] - previous + a / 2.0, a);
        if (d < 0.0) d += std::fabs(a);
        previous = t[i];
        t[i] = t[i - 1] + d - a / 2.0;
    }
    return t;
}

double distance_to_polyline_from_cursor(std::size_t& cursor, std::size_t last_start,
                                        std::span<const PreparedSegment> segments, Vec3 x)
{
    if (segments.empty()) fail("distance to polyline: no segment");
    if (last_start > segments.size() - 1) last_start = segments.size() - 1;
    std::size_t i = std::min(cursor, last_start);
    const auto segment = [&](std::size_t k) { return point_segment_distance(x, segments[k]); };
    // Each segment's distance is taken once.
    double here = segment(i);
    bool moved = false;
    while (i < last_start) {
        const double next = segment(i + 1);
        if (!(next <= here)) break;
        here = next;
        ++i;
        moved = true;
    }
    cursor = i;
    // After a step the segment before is no nearer (the walk left it for this
    // one), so the smaller of the two is this one's, bit for bit.
    if (i == 0 || moved) return here;
    return std::min(here, segment(i - 1));
}

}  // namespace morvalden
