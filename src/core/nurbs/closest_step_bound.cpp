#include "core/nurbs/closest_step_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/nurbs/homogeneous.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Relative slack on every product, sum and length the bound forms: far above
// the few units in the last place (1.1e-16) each of them rounds by.
constexpr double kSlack = 1e-12;

// The step lengths the bound gives are stretched by this much, which covers
// the rounding of the root and of |x - s|.
constexpr double kLengthSlack = 1e-9;

// A de Boor level blends two points with factors in [0, 1] that are each off
// by a few units in the last place, and rounds the blend: about ten units of
// the control points' size per level, and as much again in the division by
// the weight. The bound takes a hundred times that.
constexpr double kPointErrorPerLevel = 1e-13;

bool finite(Vec3 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool nurbs_evaluates_as_polynomial(const NurbsCurve& c) noexcept
{
    if (!nurbs_curve_is_valid(c) || !knots_finite_and_ordered(c.knots)) return false;
    const std::uint64_t p = c.degree, n = c.control_points.size();
    const std::vector<double>& u = c.knots;
    if (!(u[p] < u[p + 1] && u[n - 1] < u[n])) return false;
    const double w = c.weights[0];
    if (!(w > 0.0 && std::isfinite(w))) return false;
    for (const double x : c.weights) {
        if (x != w) return false;
    }
    for (std::size_t i = 0; i + 1 < u.size(); ++i) {
        const double gap = u[i + 1] - u[i];
        if (gap != 0.0 && !(gap > kNurbsZero)) return false;
    }
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        if (!(u[i + p + 1] > u[i + 1])) return false;
    }
    return true;
}

namespace {

// The least step length h beyond which 2 h g + (h c)^2 > need (c >= 0),
// stretched by kLengthSlack; infinity where there is none.
double least_step(double g, double c, double need) noexcept
{
    double h = kInfinity;
    if (c > 0.0) {
        const double c2 = c * c;
        const double root = std::sqrt(g * g + c2 * need);
        // The root of c^2 h^2 + 2 g h - need, in the form without cancellation.
        h = g > 0.0 ? need / (g + root) : (root - g) / c2;
    } else if (g > 0.0) {
        h = need / (2.0 * g);
    }
    return std::isfinite(h) ? h * (1.0 + kLengthSlack) : kInfinity;
}

}  // namespace

ClosestStepBound::ClosestStepBound(const NurbsCurve& c) : c_(c)
{
    if (!nurbs_evaluates_as_polynomial(c)) return;
    const std::uint64_t p = c.degree, n = c.control_points.size();
    const double scale = static_cast<double>(p);
    double size_squared = 0.0, steepest_squared = 0.0;
    tangents_.resize(n - 1);
    for (std::uint64_t i = 0; i < n; ++i) size_squared = std::max(size_squared, length_squared(c.control_points[i]));
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        const Vec3 d = (c.control_points[i + 1] - c.control_points[i]) * (scale / (c.knots[i + p + 1] - c.knots[i + 1]));
        tangents_[i] = d;
        steepest_squared = std::max(steepest_squared, length_squared(d));
    }
    // Not finite (a point or a tangent): the maxima above are NaN or infinite.
    point_error_ = kPointErrorPerLevel * static_cast<double>(p + 2) * std::sqrt(size_squared);
    steepest_ = std::sqrt(steepest_squared) * (1.0 + kSlack);
    for (const Vec3& x : c.control_points) {
        if (!finite(x)) return;
    }
    for (const Vec3& x : tangents_) {
        if (!finite(x)) return;
    }
    if (!std::isfinite(point_error_) || !std::isfinite(steepest_)) return;
    spans_.resize(n);
    usable_ = true;
}

std::uint64_t ClosestStepBound::near_first(std::uint64_t k) const noexcept
{
    return k > c_.degree ? k - 1 : k;
}

std::uint64_t ClosestStepBound::near_last(std::uint64_t k) const noexcept
{
    return k + 1 < c_.control_points.size() ? k + 1 : k;
}

const ClosestStepBound::Span& ClosestStepBound::span_at(std::uint64_t k)
{
    Span& s = spans_[k];
    if (s.ready) return s;
    // On span k the derivative blends Q_{k-p} .. Q_{k-1}.
    const std::uint64_t p = c_.degree;
    const std::uint64_t own_first = k - p, own_end = k, near_begin = near_first(k) - p, near_end = near_last(k);
    Vec3 sum{};
    for (std::uint64_t i = own_first; i < own_end; ++i) sum = sum + tangents_[i];
    const double l = length(sum);
    // Shortened a little, so that its rounding cannot make it longer than one.
    if (l > 0.0 && std::isfinite(l)) s.e = sum * ((1.0 - kSlack) / l);
    const auto along = [&](std::uint64_t first, std::uint64_t end, double& least, double& largest) {
        double lo = kInfinity, hi = -kInfinity, big = 0.0;
        for (std::uint64_t i = first; i < end; ++i) {
            const double qe = dot(tangents_[i], s.e);
            lo = std::min(lo, qe);
            hi = std::max(hi, qe);
            big = std::max(big, length(tangents_[i]));
        }
        largest = big * (1.0 + kSlack);
        // The rounding of the Q_i and of the products, then of the square.
        least = std::max(std::max({lo, -hi, 0.0}) - 2.0 * kSlack * largest, 0.0) * (1.0 - kSlack);
    };
    along(own_first, own_end, s.along_own, s.largest_own);
    along(near_begin, near_end, s.along_near, s.largest_near);
    s.ready = true;
    return s;
}

std::uint64_t ClosestStepBound::span_of(double t, std::uint64_t guess) const noexcept
{
    const std::vector<double>& u = c_.knots;
    const std::uint64_t n = c_.control_points.size();
    if (guess >= c_.degree && guess < n && u[guess] <= t && t < u[guess + 1]) return guess;
    return find_knot_span(n - 1, c_.degree, u, t);
}

// |C(x) - q| must beat |V| (as measured, rounded either way) by the error of
// the two points: (|V| (1 + kSlack) + 2 E)^2 (1 + kSlack) - (|V| (1 - kSlack))^2,
// with room to spare for the rounding of both squared distances.
double ClosestStepBound::need(double v) const noexcept
{
    return 10.0 * kSlack * v * v + 4.01 * point_error_ * (v + point_error_);
}

bool ClosestStepBound::beyond_reach(double reach, double d) const noexcept
{
    // The most the rise can be: 2 h |V| |Q| + (h |Q|)^2.
    const double v = std::sqrt(d), hq = reach * steepest_;
    return hq * (2.0 * v + hq) <= need(v);
}

ClosestStepBound::Anchor ClosestStepBound::anchor(double s, Vec3 point, Vec3 q, std::uint64_t span, double reach)
{
    Anchor a;
    if (!usable_) return a;
    a.v = point - q;
    a.v_length = length(a.v);
    a.need = need(a.v_length);
    if (!std::isfinite(a.need) || !std::isfinite(s)) return a;
    const std::uint64_t k = span_of(s, span);
    a.span = k;
    const Span& info = span_at(k);
    // The most the rise inside the span can be: 2 h |V| |Q| + (h |Q|)^2.
    const double hq = reach * info.largest_own;
    if (hq * (2.0 * a.v_length + hq) <= a.need) return a;
    // min (V . Q_i) and min (-V . Q_i) over the span's own Q_i, less the
    // rounding of V, the Q_i and the products.
    double up = kInfinity, down = kInfinity;
    for (std::uint64_t i = k - c_.degree; i < k; ++i) {
        const double vq = dot(a.v, tangents_[i]);
        up = std::min(up, vq);
        down = std::min(down, -vq);
    }
    const double slack = 2.0 * kSlack * a.v_length * info.largest_own;
    a.s = s;
    a.own_lo = c_.knots[k];
    a.own_hi = c_.knots[k + 1];
    a.own_up = least_step(up - slack, info.along_own, a.need);
    a.own_down = least_step(down - slack, info.along_own, a.need);
    a.set = true;
    return a;
}

void ClosestStepBound::prepare_near(Anchor& a) noexcept
{
    const std::uint64_t k = a.span, p = c_.degree, first = near_first(k), last = near_last(k);
    const Span& info = spans_[k];
    double up = kInfinity, down = kInfinity;
    for (std::uint64_t i = first - p; i < last; ++i) {
        const double vq = dot(a.v, tangents_[i]);
        up = std::min(up, vq);
        down = std::min(down, -vq);
    }
    const double slack = 2.0 * kSlack * a.v_length * info.largest_near;
    a.near_lo = c_.knots[first];
    a.near_hi = c_.knots[last + 1];
    a.near_up = least_step(up - slack, info.along_near, a.need);
    a.near_down = least_step(down - slack, info.along_near, a.need);
    a.near_ready = true;
}

}  // namespace morvalden
