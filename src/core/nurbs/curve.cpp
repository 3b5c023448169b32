/*
 * Evaluates, samples, compares and copies curves of several kinds, one of which, Trimmed, wraps
 * another curve and so forms chains. Queries first go through innermost_curve to the curve inside
 * the wrappers, then choose a formula by its kind; their parameters are that inner curve's own,
 * whatever sense the wrappers have. Copying, destroying and comparing walk the chain in loops, so
 * that deep nesting cannot exhaust the stack. Sampling and chords rest on the same per-kind
 * formulas as point evaluation, except where a direct difference keeps more digits.
 */
#include "core/nurbs/curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "core/error.h"
#include "core/nurbs/frame_coordinates.h"
#include "core/nurbs/nurbs_curve_points.h"

namespace morvalden {
namespace {

// Sample count of the smooth kinds between two parameters, plus one.
constexpr int kSmoothSampleSteps = 16;

// The two lists may differ in length; only entries present in both form a pair.
std::size_t walk_count(const Curve::Sampled& s) noexcept
{
    return std::min(s.points.size(), s.parameters.size());
}

// Piecewise linear by parameter. The earlier of two equal parameters wins; a t
// before the first parameter gives the first point, after the last (or NaN)
// the last point of the points list.
Vec3 sampled_point(const Curve::Sampled& s, double t) noexcept
{
    if (s.points.empty()) return {};
    Vec3 previous_point = s.points.front();
    double previous_parameter = s.parameters.empty() ? 0.0 : s.parameters.front();
    const std::size_t count = walk_count(s);
    for (std::size_t i = 0; i < count; ++i) {
        const double parameter = s.parameters[i];
        if (t <= parameter) {
            const double d = parameter - previous_parameter;
            // In the first round the previous parameter is the current one, so d is 0 and f = 0
            // gives the first point without a division. With parameters 0, 2, 4 and t = 3, the
            // third round has d = 2 and f = 0.5.
            const double f = d > 0.0 ? (t - previous_parameter) / d : 0.0;
            return previous_point + f * (s.points[i] - previous_point);
        }
        previous_point = s.points[i];
        previous_parameter = parameter;
    }
    return s.points.back();
}

Vec3 circle_point(const Curve::Circle& c, double t) noexcept
{
    const SineCosine a = sine_cosine(t);
    return frame_point(c.frame, c.radius * a.cos, c.radius * a.sin, 0.0);
}

// The parameter is not the polar angle: radii 2 and 1 at t = pi/4 give (1.414, 0.707), which lies
// at about 26.6 degrees.
Vec3 ellipse_point(const Curve::Ellipse& e, double t) noexcept
{
    const SineCosine a = sine_cosine(t);
    return frame_point(e.frame, e.radius1 * a.cos, e.radius2 * a.sin, 0.0);
}

Vec3 line_point(const Curve::Line& l, double t) noexcept
{
    return (l.end - l.start) * t + l.start;
}

// Collects the stored points strictly inside the range between two interpolated ends, going
// upwards, then turns the list round for a descending range. With parameters 0, 1, 2, 3, a call
// from 2.5 to 0.5 gathers 0.5, 1, 2, 2.5 and returns them reversed. The strict tests keep a stored
// point at either end from appearing twice.
std::vector<Vec3> sampled_points_between(const Curve::Sampled& s, double t0, double t1)
{
    const bool descending = t1 < t0;
    const double lo = descending ? t1 : t0;
    const double hi = descending ? t0 : t1;
    std::vector<Vec3> out;
    out.push_back(sampled_point(s, lo));
    const std::size_t count = walk_count(s);
    for (std::size_t i = 0; i < count; ++i) {
        if (lo < s.parameters[i] && s.parameters[i] < hi) out.push_back(s.points[i]);
    }
    out.push_back(sampled_point(s, hi));
    if (descending) std::reverse(out.begin(), out.end());
    return out;
}

// Gives 17 points with both ends included; from 0 to 8 they lie 0.5 apart. A descending range
// needs no special case, as span is then negative.
template <class Evaluate>
std::vector<Vec3> evenly_spaced_points(double t0, double t1, Evaluate&& evaluate)
{
    std::vector<Vec3> out;
    out.reserve(kSmoothSampleSteps + 1);
    const double span = t1 - t0;
    for (int k = 0; k <= kSmoothSampleSteps; ++k) {
        out.push_back(evaluate(t0 + (static_cast<double>(k) * span) / kSmoothSampleSteps));
    }
    return out;
}

}  // namespace

// Copies one layer per round, with source and target going inwards together. A Trimmed whose box
// is empty ends the walk like any unwrapped kind.
Curve::Curve(const Curve& other)
{
    const Curve* source = &other;
    Curve* target = this;
    for (;;) {
        const Trimmed* t = source->as<Trimmed>();
        if (!t || !t->inner.has_value()) {
            target->kind = source->kind;  // no Curve inside: a flat copy
            return;
        }
        target->kind = Trimmed{t->same_sense, Boxed<Curve>{}};
        // The new layer's own inner curve is the next target; the next round overwrites its kind.
        target = &*std::get<Trimmed>(target->kind).inner;
        source = &*t->inner;
    }
}

Curve& Curve::operator=(const Curve& other)
{
    // The copy is complete before the old content goes, so assigning a curve from one of its own
    // inner layers works, and a failed allocation leaves the target as it was. The class must keep
    // its move assignment: without one this line would call itself endlessly.
    if (this != &other) *this = Curve(other);
    return *this;
}

// Unlinks the chain layer by layer. Left to the members' destructors, each layer would destroy the
// next from inside its own call, one stack level per wrapper.
Curve::~Curve()
{
    Trimmed* t = as<Trimmed>();
    if (!t) return;
    std::unique_ptr<Curve> next = t->inner.release();
    while (next) {
        Trimmed* layer = next->as<Trimmed>();
        // The rest of the chain must be taken out before next is replaced, so that the destructor
        // run there finds an empty box and stops.
        std::unique_ptr<Curve> after = layer ? layer->inner.release() : nullptr;
        next = std::move(after);  // frees one layer, already unlinked from the rest
    }
}

bool operator==(const Curve& a, const Curve& b)
{
    const Curve* left = &a;
    const Curve* right = &b;
    for (;;) {
        const Curve::Trimmed* l = left->as<Curve::Trimmed>();
        const Curve::Trimmed* r = right->as<Curve::Trimmed>();
        if (!l || !r) return left->kind == right->kind;  // at most one side trimmed: no chain to walk
        // An empty box equals only another empty box, and the test must come before the
        // dereferences below.
        if (l->same_sense != r->same_sense || l->inner.has_value() != r->inner.has_value()) return false;
        if (!l->inner.has_value()) return true;
        left = &*l->inner;
        right = &*r->inner;
    }
}

// Compares this one layer, then leaves the rest to the loop over Curve, so the depth of calls does
// not grow with the chain.
bool operator==(const Curve::Trimmed& a, const Curve::Trimmed& b)
{
    if (a.same_sense != b.same_sense || a.inner.has_value() != b.inner.has_value()) return false;
    return !a.inner.has_value() || *a.inner == *b.inner;
}

// The result points into c, so it lasts only as long as c stays alive and unchanged. Each Trimmed
// layer must hold a curve, as the box is dereferenced untested.
InnermostCurve innermost_curve(const Curve& c) noexcept
{
    // A loop, not recursion: nesting depth comes from the file.
    InnermostCurve result{&c, false};
    while (const Curve::Trimmed* t = result.curve->as<Curve::Trimmed>()) {
        // Each opposite sense toggles the flag, so two reversed layers cancel out.
        if (!t->same_sense) result.reversed = !result.reversed;
        result.curve = &*t->inner;
    }
    return result;
}

Vec3 evaluate_curve_point(const Curve& c, double t)
{
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* l = curve.as<Curve::Line>()) return line_point(*l, t);
    if (const auto* circle = curve.as<Curve::Circle>()) return circle_point(*circle, t);
    if (const auto* e = curve.as<Curve::Ellipse>()) return ellipse_point(*e, t);
    if (const auto* n = curve.as<Curve::Nurbs>()) return evaluate_nurbs_curve(*n, t);
    if (const auto* s = curve.as<Curve::Sampled>()) return sampled_point(*s, t);
    return {};  // Unsupported
}

// The vector from the point at t0 to the one at t1. Lines, circles and ellipses leave out their
// position, which cancels anyway: around a centre at 1e9, doubles are about 1.2e-7 apart, and
// subtracting two finished points would lose any finer detail of a short chord.
Vec3 curve_chord(const Curve& c, double t0, double t1)
{
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* l = curve.as<Curve::Line>()) return (l->end - l->start) * (t1 - t0);
    if (const auto* circle = curve.as<Curve::Circle>()) {
        const Frame& f = circle->frame;
        const double r = circle->radius;
        const SineCosine a0 = sine_cosine(t0), a1 = sine_cosine(t1);
        return r * (a1.sin - a0.sin) * f.y_axis + r * (a1.cos - a0.cos) * f.x_axis;
    }
    if (const auto* e = curve.as<Curve::Ellipse>()) {
        const Frame& f = e->frame;
        const SineCosine a0 = sine_cosine(t0), a1 = sine_cosine(t1);
        return e->radius2 * (a1.sin - a0.sin) * f.y_axis + e->radius1 * (a1.cos - a0.cos) * f.x_axis;
    }
    if (const auto* n = curve.as<Curve::Nurbs>()) {
        // Relative to the first control point, so far-away curves keep their digits.
        const Vec3 origin = n->control_points.empty() ? Vec3{} : n->control_points.front();
        return evaluate_nurbs_curve_relative(*n, origin, t1) - evaluate_nurbs_curve_relative(*n, origin, t0);
    }
    return evaluate_curve_point(curve, t1) - evaluate_curve_point(curve, t0);
}

std::optional<std::pair<double, double>> try_curve_domain(const Curve& c) noexcept
{
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* circle = curve.as<Curve::Circle>()) return std::pair{circle->range_start, circle->range_end};
    if (const auto* e = curve.as<Curve::Ellipse>()) return std::pair{e->range_start, e->range_end};
    if (const auto* n = curve.as<Curve::Nurbs>()) {
        const std::size_t count = n->control_points.size();
        // Guards both knot reads below. Degree 3 with 5 control points and 9 knots gives the
        // domain from knot 3 to knot 5.
        if (n->degree >= n->knots.size() || count >= n->knots.size()) return std::nullopt;
        return std::pair{n->knots[static_cast<std::size_t>(n->degree)], n->knots[count]};
    }
    if (const auto* s = curve.as<Curve::Sampled>()) {
        if (!s->parameters.empty() && s->parameters.front() < s->parameters.back()) {
            return std::pair{s->parameters.front(), s->parameters.back()};
        }
    }
    return std::pair{0.0, 1.0};  // Line, Unsupported, Sampled without an increasing range
}

std::pair<double, double> curve_domain(const Curve& c)
{
    // Only a NURBS curve can come back without a domain, which is why the message can name that
    // kind.
    if (const auto domain = try_curve_domain(c)) return *domain;
    fail("NURBS curve knot list too short for its degree and control points");
}

std::vector<double> curve_breakpoints(const Curve& c)
{
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* n = curve.as<Curve::Nurbs>()) return nurbs_curve_interior_knots(*n);
    std::vector<double> out;
    if (const auto* s = curve.as<Curve::Sampled>()) {
        const auto [a, b] = curve_domain(curve);
        // Relative to the range, so parameters at the ends, or within rounding of them, are not
        // reported as interior: a range of 10 drops those within 1e-8. Repeated interior
        // parameters stay repeated.
        const double margin = std::fabs(b - a) * 1e-9;
        for (const double p : s->parameters) {
            if (a + margin < p && p < b - margin) out.push_back(p);
        }
    }
    return out;
}

std::vector<Vec3> sample_curve_points(const Curve& c, double t0, double t1)
{
    const Curve& curve = *innermost_curve(c).curve;
    if (const auto* s = curve.as<Curve::Sampled>()) return sampled_points_between(*s, t0, t1);
    // Two ends describe a straight line fully; an unsupported curve gives the origin twice.
    if (curve.as<Curve::Line>() || curve.as<Curve::Unsupported>()) {
        return {evaluate_curve_point(curve, t0), evaluate_curve_point(curve, t1)};
    }
    if (const auto* n = curve.as<Curve::Nurbs>()) {
        // The points run through the spans in order: each span is found once.
        NurbsCurvePoints points(*n);
        return evenly_spaced_points(t0, t1, [&](double t) { return points.point(t); });
    }
    return evenly_spaced_points(t0, t1, [&](double t) { return evaluate_curve_point(curve, t); });
}

}  // namespace morvalden
