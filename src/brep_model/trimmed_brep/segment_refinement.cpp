#include "brep_model/trimmed_brep/segment_refinement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "core/numeric.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_inversion.h"
#include "core/scratch_buffer.h"

namespace morvalden {
namespace {

double wrap_from(double value, double lo, double period) noexcept
{
    const double r = std::fmod(value - lo, period);
    return lo + (r < 0.0 ? r + period : r);
}

// value wrapped into the bounds when they span something (a NaN bound yields).
double wrap_into_bounds(double value, double a, double b) noexcept
{
    const double lo = min_ignore_nan(a, b), hi = max_ignore_nan(a, b);
    return hi > lo ? wrap_from(value, lo, hi - lo) : value;
}

// The shared recursion. Evaluate(s, t) gives the surface point of the
// midpoint; Split(p0, p1, sm, tm, pm, s0, t0, s1, t1, k0, k1) may move the
// split point. k0 and k1 are what the split keeps of the step's two ends; the
// split point's slot is shared by the two halves it starts and ends.
// Flat(s0, t0, s1, t1) is true only where the midpoint test would pass.
template <class Evaluate, class Split, class Flat, class Known>
void refine(const Evaluate& evaluate, const Split& split, const Flat& flat, Vec3 p0, Vec3 p1, unsigned depth,
            std::vector<TrimSample>& out, double s0, double t0, double s1, double t1, double tolerance, Known& k0,
            Known& k1)
{
    if (depth == 0 || flat(s0, t0, s1, t1)) {
        out.push_back({{s0, t0}, p0});
        return;
    }
    double sm = (s0 + s1) / 2.0, tm = (t0 + t1) / 2.0;
    Vec3 pm = evaluate(sm, tm);
    if (distance(pm, (p0 + p1) * 0.5) <= tolerance) {
        out.push_back({{s0, t0}, p0});
        return;
    }
    split(p0, p1, sm, tm, pm, s0, t0, s1, t1, k0, k1);
    Known km{};
    refine(evaluate, split, flat, p0, pm, depth - 1, out, s0, t0, sm, tm, tolerance, k0, km);
    refine(evaluate, split, flat, pm, p1, depth - 1, out, sm, tm, s1, t1, tolerance, km, k1);
}

struct NothingKept {};

bool never_flat(double, double, double, double) noexcept { return false; }

double largest_magnitude(Vec3 v) noexcept { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

bool finite_vec(Vec3 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite_frame(const Frame& f) noexcept
{
    return finite_vec(f.origin) && finite_vec(f.x_axis) && finite_vec(f.y_axis) && finite_vec(f.z_axis);
}

// At least |cos u x + sin u y| and |-sin u x + cos u y| for every u: their
// squares are at most max(|x|^2, |y|^2) + |x.y| (the frame need not be orthonormal).
double radial_length(const Frame& f) noexcept
{
    return std::sqrt(std::max(length_squared(f.x_axis), length_squared(f.y_axis)) + std::fabs(dot(f.x_axis, f.y_axis)));
}

template <class Evaluate>
void refine_plain(const Evaluate& evaluate, Vec3 p0, Vec3 p1, unsigned depth, std::vector<TrimSample>& out, double s0,
                  double t0, double s1, double t1, double tolerance)
{
    const auto split = [](Vec3, Vec3, double&, double&, Vec3&, double, double, double, double, NothingKept&,
                          NothingKept&) {};
    NothingKept k0, k1;
    refine(evaluate, split, never_flat, p0, p1, depth, out, s0, t0, s1, t1, tolerance, k0, k1);
}

}  // namespace

std::optional<StepBendBound> StepBendBound::of(const Surface& s) noexcept
{
    StepBendBound b;
    if (const auto* plane = s.as<Surface::Plane>()) {
        // origin + u x + v y + 0 z: affine, so only rounding parts the points.
        const Frame& f = plane->frame;
        if (!finite_frame(f)) return std::nullopt;
        b.fixed_ = largest_magnitude(f.origin) + largest_magnitude(f.z_axis);
        b.u_scale_ = largest_magnitude(f.x_axis);
        b.v_scale_ = largest_magnitude(f.y_axis);
        return b;
    }
    if (const auto* cylinder = s.as<Surface::Cylinder>()) {
        // origin + r (cos u x + sin u y) + v z: the middle point lies off the
        // chord's middle by r (1 - cos h) (cos m x + sin m y), h half the step
        // in u and m its middle; 1 - cos h <= h^2 / 2, and the radial length
        // squared is at most max(|x|^2, |y|^2) + |x.y| (the frame need not be
        // orthonormal). Rounding of the angles moves points by r (|x| + |y|) per unit.
        const Frame& f = cylinder->frame;
        if (!finite_frame(f) || !std::isfinite(cylinder->radius)) return std::nullopt;
        const double r = std::fabs(cylinder->radius);
        const double radial = radial_length(f);
        b.fixed_ = largest_magnitude(f.origin);
        b.u_scale_ = r * (largest_magnitude(f.x_axis) + largest_magnitude(f.y_axis));
        b.v_scale_ = largest_magnitude(f.z_axis);
        b.bend_ = r * radial * 0.125;
        if (!std::isfinite(b.u_scale_) || !std::isfinite(b.bend_)) return std::nullopt;
        return b;
    }
    if (const auto* cone = s.as<Surface::Cone>()) return cone_bound(*cone);
    if (const auto* torus = s.as<Surface::Torus>()) return torus_bound(*torus);
    return std::nullopt;
}

std::optional<StepBendBound> StepBendBound::cone_bound(const Surface::Cone& cone) noexcept
{
    // origin + (r + v T) e(u) + v z, T = tan(a), e(u) = cos u x + sin u y.
    // With h and k half the step in u and v, m and n its middles, the ends'
    // radii are R(n) -+ T k and the chord's middle is origin + n z +
    // R(n) cos h e(m) + T k sin h e'(m): the middle point lies off it by
    // R(n) (1 - cos h) e(m) - T k sin h e'(m), at most
    // (|R(n)| du^2 / 8 + |T| |du| |dv| / 4) times the radial length (which
    // bounds |e'| too), |R(n)| at most |r| + |T| (|v0| + |v1|) / 2.
    const Frame& f = cone.frame;
    const double t = std::tan(cone.semi_angle);
    if (!finite_frame(f) || !std::isfinite(cone.radius) || !std::isfinite(t)) return std::nullopt;
    const double r = std::fabs(cone.radius), slope = std::fabs(t);
    const double radial = radial_length(f);
    const double turn = largest_magnitude(f.x_axis) + largest_magnitude(f.y_axis);
    StepBendBound b;
    b.fixed_ = largest_magnitude(f.origin);
    b.u_scale_ = r * turn;
    b.uv_scale_ = slope * turn;
    b.v_scale_ = largest_magnitude(f.z_axis) + slope * turn;
    b.bend_ = r * radial * 0.125;
    b.bend_v_ = slope * radial * 0.0625;
    b.twist_ = slope * radial * 0.25;
    b.curved_in_v_ = true;
    if (!b.finite()) return std::nullopt;
    return b;
}

std::optional<StepBendBound> StepBendBound::torus_bound(const Surface::Torus& torus) noexcept
{
    // origin + (R + p cos v) e(u) + p sin v z. With h, k, m, n as for the
    // cone, the middle point lies off the chord's middle by
    // (p cos n (1 - cos k) + (R + p cos n cos k) (1 - cos h)) e(m)
    // + p sin n sin k sin h e'(m) + p sin n (1 - cos k) z, at most
    // ((|R| + |p|) du^2 / 8 + |p| |du| |dv| / 4) times the radial length
    // plus |p| dv^2 / 8 times the radial length and |z| together.
    const Frame& f = torus.frame;
    if (!finite_frame(f) || !std::isfinite(torus.major_radius) || !std::isfinite(torus.minor_radius)) {
        return std::nullopt;
    }
    const double big = std::fabs(torus.major_radius), small = std::fabs(torus.minor_radius);
    const double radial = radial_length(f);
    const double turn = largest_magnitude(f.x_axis) + largest_magnitude(f.y_axis);
    StepBendBound b;
    b.fixed_ = largest_magnitude(f.origin);
    b.u_scale_ = (big + small) * turn;
    b.v_scale_ = small * (turn + largest_magnitude(f.z_axis));
    b.bend_ = (big + small) * radial * 0.125;
    b.twist_ = small * radial * 0.25;
    b.bend_dv_ = small * (radial + length(f.z_axis)) * 0.125;
    b.curved_in_v_ = true;
    if (!b.finite()) return std::nullopt;
    return b;
}

namespace {

// Where a NURBS surface's net may give a bend bound: all weights equal (the
// surface is then the polynomial B-spline of its net), degrees the rounding
// allowance covers, and knots finite and in order, without which the span
// search places a rectangle's corners anywhere and the basis over those
// spans need not sum to 1.
bool nurbs_bend_applies(const NurbsSurface& s) noexcept
{
    constexpr std::uint64_t kMaxDegree = 9;
    if (!nurbs_surface_is_valid(s) || s.weights.empty() || s.degree_u < 1 || s.degree_v < 1 ||
        s.degree_u > kMaxDegree || s.degree_v > kMaxDegree || !knots_finite_and_ordered(s.knots_u) ||
        !knots_finite_and_ordered(s.knots_v)) {
        return false;
    }
    const double w = s.weights.front();
    if (!(w > 0.0) || !std::isfinite(w)) return false;
    return std::all_of(s.weights.begin(), s.weights.end(), [w](double x) { return same_bits(x, w); });
}

// The factors k / (knots[i + k + shift] - knots[i + shift]), i = first,
// first + 1, ..., that turn the differences of control points i and i + 1 of
// a net of degree k into the control points of its derivative: shift 1 for
// the surface's own net, 2 for its first derivative's, whose knots start one
// later. False where such a span of knots is empty: the slope jumps there.
bool derivative_factors(std::span<const double> knots, std::uint64_t first, std::uint64_t k, std::uint64_t shift,
                        std::span<double> out) noexcept
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double span = knots[first + i + k + shift] - knots[first + i + shift];
        if (!(span > 0.0)) return false;
        out[i] = static_cast<double>(k) / span;
    }
    return true;
}

// The largest squared lengths of the control points of a sub-net's second
// derivatives: on the sub-net's spans the basis of each derivative's net is
// nonnegative and sums to 1, so the derivative lies in the hull of its
// control points there. `sum` adds everything seen, so that a NaN or an
// overflow, which max would pass over, leaves it no finite number.
struct SecondDerivativeSizes {
    double uu = 0.0;
    double uv = 0.0;
    double vv = 0.0;
    double largest_coordinate = 0.0;
    double largest_u_factor = 0.0;
    double largest_v_factor = 0.0;
    double sum = 0.0;
    void add(double& m, double v) noexcept
    {
        m = std::max(m, v);
        sum += v;
    }
};

// Over control rows i0 ..= i1 and columns j0 ..= j1 (rows along u), each row
// read once: its differences along v, and along u from the row before.
std::optional<SecondDerivativeSizes> second_derivative_sizes(const NurbsSurface& s, std::uint64_t i0,
                                                             std::uint64_t i1, std::uint64_t j0, std::uint64_t j1)
{
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::size_t ni = i1 - i0 + 1, nj = j1 - j0 + 1;
    // A direction of degree 1 over one span is straight; over more it creases.
    if ((p == 1 && ni > 2) || (q == 1 && nj > 2)) return std::nullopt;
    ScratchBuffer<double, 16> au(ni - 1), cu(p > 1 ? ni - 2 : 0), bv(nj - 1), dv(q > 1 ? nj - 2 : 0);
    if (!derivative_factors(s.knots_u, i0, p, 1, au.span()) || !derivative_factors(s.knots_v, j0, q, 1, bv.span()) ||
        !derivative_factors(s.knots_u, i0, p - 1, 2, cu.span()) ||
        !derivative_factors(s.knots_v, j0, q - 1, 2, dv.span())) {
        return std::nullopt;
    }
    SecondDerivativeSizes d;
    for (const double f : au.span()) d.largest_u_factor = std::max(d.largest_u_factor, f);
    for (const double f : bv.span()) d.largest_v_factor = std::max(d.largest_v_factor, f);
    // Squared, for the squared lengths of the differences they scale.
    for (double& f : cu.span()) f *= f;
    for (double& f : dv.span()) f *= f;
    ScratchBuffer<double, 16> bv_squared(nj - 1);
    for (std::size_t j = 0; j + 1 < nj; ++j) bv_squared[j] = bv[j] * bv[j];
    // The first derivative's control points along u between the previous two
    // rows (before) and the last two (after).
    ScratchBuffer<Vec3, 32> first(nj), second(nj);
    Vec3* before = first.data();
    Vec3* after = second.data();
    const Vec3* previous = nullptr;
    for (std::size_t k = 0; k < ni; ++k) {
        const Vec3* row = &s.control_points[(i0 + k) * s.count_v + j0];
        Vec3 last_along_v;
        for (std::size_t j = 0; j < nj; ++j) {
            const Vec3 a = row[j];
            d.add(d.largest_coordinate, std::max(std::max(std::fabs(a.x), std::fabs(a.y)), std::fabs(a.z)));
            if (j + 1 < nj) {
                const Vec3 along_v = (row[j + 1] - a) * bv[j];
                if (j > 0) d.add(d.vv, length_squared(along_v - last_along_v) * dv[j - 1]);
                last_along_v = along_v;
            }
            if (previous) {
                const Vec3 along_u = (a - previous[j]) * au[k - 1];
                if (j > 0) d.add(d.uv, length_squared(along_u - after[j - 1]) * bv_squared[j - 1]);
                if (k > 1) d.add(d.uu, length_squared(along_u - before[j]) * cu[k - 2]);
                after[j] = along_u;
            }
        }
        if (previous) std::swap(before, after);
        previous = row;
    }
    if (!std::isfinite(d.sum)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<StepBendBound> StepBendBound::of_nurbs_region(const NurbsSurface& s, Vec2 lo, Vec2 hi)
{
    if (!nurbs_bend_applies(s)) return std::nullopt;
    // Inside the domain the points are evaluated neither clamped nor wrapped
    // (and NaN lies outside).
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return std::nullopt;
    const auto [u0, u1, v0, v1] = *domain;
    if (!(u0 <= lo.x && lo.x <= hi.x && hi.x <= u1 && v0 <= lo.y && lo.y <= hi.y && hi.y <= v1)) return std::nullopt;
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::uint64_t ku0 = find_knot_span(s.count_u - 1, p, s.knots_u, lo.x);
    const std::uint64_t ku1 = find_knot_span(s.count_u - 1, p, s.knots_u, hi.x);
    const std::uint64_t kv0 = find_knot_span(s.count_v - 1, q, s.knots_v, lo.y);
    const std::uint64_t kv1 = find_knot_span(s.count_v - 1, q, s.knots_v, hi.y);
    const std::optional<SecondDerivativeSizes> d = second_derivative_sizes(s, ku0 - p, ku1, kv0 - q, kv1);
    if (!d) return std::nullopt;
    // Along a step the second derivative is du^2 Suu + 2 du dv Suv + dv^2 Svv.
    // The sizes are raised by a hair for the rounding of their own sums; the
    // slopes, which only scale the allowance for a rounded parameter, are
    // bounded by the largest difference of two points' coordinates.
    constexpr double kHair = 1.0 + 1e-9;
    constexpr double kSqrt3 = 1.7320508075688772;
    StepBendBound b;
    b.fixed_ = d->largest_coordinate;
    b.u_scale_ = 2.0 * kSqrt3 * d->largest_coordinate * d->largest_u_factor;
    b.v_scale_ = 2.0 * kSqrt3 * d->largest_coordinate * d->largest_v_factor;
    b.bend_ = std::sqrt(d->uu) * kHair * 0.125;
    b.twist_ = std::sqrt(d->uv) * kHair * 0.25;
    b.bend_dv_ = std::sqrt(d->vv) * kHair * 0.125;
    b.curved_in_v_ = true;
    b.bounded_ = true;
    b.u_lo_ = lo.x;
    b.u_hi_ = hi.x;
    b.v_lo_ = lo.y;
    b.v_hi_ = hi.y;
    if (!b.finite()) return std::nullopt;
    return b;
}

void refine_uv_segment(const UvSurface& surface, Vec3 p0, Vec3 p1, unsigned depth, std::vector<TrimSample>& out,
                       double s0, double t0, double s1, double t1, double tolerance)
{
    const auto evaluate = [&](double u, double v) { return surface.point(u, v); };
    refine_plain(evaluate, p0, p1, depth, out, s0, t0, s1, t1, tolerance);
}

void refine_uv_segment_on_periodic_surface(const PeriodicSurfaceContext& c, Vec3 p0, Vec3 p1, unsigned depth,
                                           std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                           double tolerance)
{
    const auto evaluate = [&](double u, double v) {
        if (c.periodic_u) u = wrap_into_bounds(u, c.u0, c.u1);
        if (c.periodic_v) v = wrap_into_bounds(v, c.v0, c.v1);
        return c.surface->point(u, v);
    };
    refine_plain(evaluate, p0, p1, depth, out, s0, t0, s1, t1, tolerance);
}

void refine_segment_on_periodic_curve(const PeriodicCurveContext& c, Vec3 p0, Vec3 p1, unsigned depth,
                                      std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                      double tolerance)
{
    const auto evaluate = [&](double s, double t) {
        if (c.period > 0.0) {
            const auto& bounds = c.swapped ? c.first_bounds : c.second_bounds;
            s = wrap_from(s, min_ignore_nan(bounds.first, bounds.second), c.period);
        }
        return c.swapped ? c.surface->point(t, s) : c.surface->point(s, t);
    };
    refine_plain(evaluate, p0, p1, depth, out, s0, t0, s1, t1, tolerance);
}

void refine_uv_segment_on_surface(const Surface& surface, Vec3 p0, Vec3 p1, unsigned depth,
                                  std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                  double tolerance, std::optional<Vec3> first_middle, NurbsRowCache* rows)
{
    // The recursion evaluates the step's own midpoint first.
    const auto evaluate = [&](double u, double v) {
        if (first_middle) return *std::exchange(first_middle, std::nullopt);
        return rows ? rows->point(u, v) : evaluate_surface_point(surface, u, v);
    };
    refine_plain(evaluate, p0, p1, depth, out, s0, t0, s1, t1, tolerance);
}

void refine_trim_segment_to_edge(const TrimSegmentContext& c, Vec3 p0, Vec3 p1, unsigned depth,
                                 std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                 double tolerance)
{
    CurveEndParameters ends;
    refine_trim_segment_to_edge(c, p0, p1, depth, out, s0, t0, s1, t1, tolerance, ends);
}

void refine_trim_segment_to_edge(const TrimSegmentContext& c, Vec3 p0, Vec3 p1, unsigned depth,
                                 std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                 double tolerance, CurveEndParameters& ends)
{
    const auto point_on = [&](const Surface& s, Vec2 w) {
        if (c.surface_points && &s == c.surface) return c.surface_points->point(w.x, w.y);
        return evaluate_surface_point(s, w.x, w.y);
    };
    const auto evaluate = [&](double u, double v) {
        return point_on(*c.surface, wrap_uv_into_surface_domain(*c.surface, c.periodic_u, c.periodic_v, u, v));
    };
    const auto split = [&](Vec3 a, Vec3 b, double& sm, double& tm, Vec3& pm, double sa, double ta, double sb,
                           double tb, std::optional<double>& ka, std::optional<double>& kb) {
        const Vec3 chord_mid = (a + b) * 0.5;
        const double half = distance(a, b) / 2.0;
        Vec3 target = chord_mid;
        if (c.edge_curve) {
            CurveEndParameters known{ka, kb};
            const auto on_curve =
                curve_midpoint_between_points(*c.edge_curve, a, b, c.curve_tolerance, known, c.curve_search);
            ka = known.a;
            kb = known.b;
            if (on_curve && distance(*on_curve, chord_mid) < half) target = *on_curve;
        }
        Vec2 x;
        if (c.inverters) {
            if (!c.loan) c.loan.emplace(c.inverters->borrow(*c.inversion_surface));
            x = (*c.loan)(target, Vec2{sm, tm});
        } else {
            x = surface_parameters_of_point(*c.inversion_surface, target, Vec2{sm, tm});
        }
        if (c.period_u > 0.0 && c.shift_u) x.x += c.period_u * std::round((sm - x.x) / c.period_u);
        if (c.period_v > 0.0 && c.shift_v) x.y += c.period_v * std::round((tm - x.y) / c.period_v);
        const Vec2 wx = wrap_uv_into_surface_domain(*c.evaluation_surface, c.wrap_u, c.wrap_v, x.x, x.y);
        const Vec3 moved = point_on(*c.evaluation_surface, wx);
        // Where the split point is evaluated as the midpoint was, the
        // midpoint's point (pm on entry) is the plain one.
        const bool plain_is_midpoint =
            c.evaluation_surface == c.surface && c.wrap_u == c.periodic_u && c.wrap_v == c.periodic_v;
        const Vec3 plain = plain_is_midpoint ? pm : [&] {
            return point_on(*c.evaluation_surface,
                            wrap_uv_into_surface_domain(*c.evaluation_surface, c.wrap_u, c.wrap_v, sm, tm));
        }();
        const double step = std::hypot(sb - sa, tb - ta);
        if (distance(moved, target) <= distance(plain, chord_mid) && distance(moved, plain) < half &&
            std::hypot(x.x - sm, x.y - tm) < step) {
            sm = x.x;
            tm = x.y;
            pm = moved;
        }
    };
    const auto flat = [&](double sa, double ta, double sb, double tb) {
        return c.bend && c.bend->within(sa, ta, sb, tb, tolerance);
    };
    refine(evaluate, split, flat, p0, p1, depth, out, s0, t0, s1, t1, tolerance, ends.a, ends.b);
}

}  // namespace morvalden
