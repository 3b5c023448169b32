// Damped Gauss-Newton refinement after K. Levenberg, "A method for the solution
// of certain non-linear problems in least squares", 1944.

#include "core/nurbs/surface_inversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/frame_coordinates.h"
#include "core/nurbs/inversion_answers.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_creases.h"
#include "core/nurbs/surface_tangents.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Bounds on the period-by-period walk of wrap_near; far-off values jump first.
constexpr int kMaxWrapSteps = 128;
constexpr double kWrapJumpPeriods = 64.0;

// How far from the surface, in acceptance tolerances, a target may lie when the
// refinement from a hint stops at a foot point: edge points of a model written
// with a coarse tolerance lie that far off their faces' surfaces, and walking
// along the edge the foot point next to the previous one is the one wanted.
constexpr double kHintedFootReach = 1e3;

// Extrusion profile search: samples, then ternary search around the best.
constexpr int kProfileSamples = 64;
constexpr int kTernaryIterations = 64;
constexpr int kProfileNewtonSteps = 8;

constexpr int kRefineIterations = 24;
// A refinement step shorter than this many difference steps has stopped.
constexpr double kStationaryStep = 1e-3;
constexpr std::uint64_t kMinNurbsSamples = 15;
constexpr std::uint64_t kMaxNurbsSamples = 1023;
constexpr int kOtherSamples = 16;
constexpr int kMaxCollapseSamples = 64;
constexpr std::uint64_t kMaxRowCachedRows = 1024;

// The search across crease lines: its step budget, and how far beyond a line
// (in difference steps) a step that crosses it lands.
constexpr int kCreaseIterations = 48;
constexpr double kCreaseLanding = 2.0;
// Rounds of restarts beyond the crease lines next to the best pair.
constexpr int kCreaseRestartRounds = 4;

// value moved by whole periods into [h - period/2, h + period/2]. A hint that is
// not a finite number leaves the value alone; the walk is bounded so that huge
// magnitudes, where subtracting a period changes nothing, cannot spin forever.
double wrap_near(double value, double h, double period) noexcept
{
    const double diff = value - h;
    if (!std::isfinite(diff)) return value;
    if (std::fabs(diff) > kWrapJumpPeriods * period) {
        const double periods = std::round(diff / period);
        if (!std::isfinite(periods)) return value;
        value -= period * periods;
    }
    const double half = period / 2.0;
    for (int i = 0; i < kMaxWrapSteps && value - h > half; ++i) value -= period;
    for (int i = 0; i < kMaxWrapSteps && value - h < -half; ++i) value += period;
    return value;
}

double wrap_angle_near(double value, const std::optional<Vec2>& hint, double Vec2::*coordinate) noexcept
{
    return hint ? wrap_near(value, (*hint).*coordinate, kTwoPi) : value;
}

// a is strictly better than b: smaller, or a number where b is not.
bool strictly_better(double a, double b) noexcept
{
    return a < b || (std::isnan(b) && !std::isnan(a));
}

Vec2 invert_plane(const Surface::Plane& s, Vec3 target)
{
    const Vec3 f = frame_coordinates(s.frame, target);
    return {f.x, f.y};
}

// Cylinder and cone: the angle around the axis and the height along it.
Vec2 invert_axial(const Frame& frame, Vec3 target, const std::optional<Vec2>& hint)
{
    const Vec3 f = frame_coordinates(frame, target);
    return {wrap_angle_near(std::atan2(f.y, f.x), hint, &Vec2::x), f.z};
}

// Beyond the apex the cone's radius r + v tan a is negative, so the point at
// angle u lies on the side opposite to u's radial direction: a face on that
// nappe would otherwise come back mirrored through the axis.
Vec2 invert_cone(const Surface::Cone& s, Vec3 target, const std::optional<Vec2>& hint)
{
    const Vec3 f = frame_coordinates(s.frame, target);
    const bool beyond_apex = s.radius + f.z * std::tan(s.semi_angle) < 0.0;
    const double angle = beyond_apex ? std::atan2(-f.y, -f.x) : std::atan2(f.y, f.x);
    return {wrap_angle_near(angle, hint, &Vec2::x), f.z};
}

Vec2 invert_sphere(const Surface::Sphere& s, Vec3 target, const std::optional<Vec2>& hint)
{
    const Vec3 d = target - s.frame.origin;
    const Vec3 f = frame_coordinates(s.frame, target);
    // |d| in frame units: a uniformly scaled frame scales |d| by |z|.
    const double z_length_squared = length_squared(s.frame.z_axis);
    const double radius = z_length_squared == 0.0 ? length(d) : length(d) / std::sqrt(z_length_squared);
    const double sine = clamp_value(f.z / std::max(radius, 1e-12), -1.0, 1.0);
    return {wrap_angle_near(std::atan2(f.y, f.x), hint, &Vec2::x), std::asin(sine)};
}

Vec2 invert_torus(const Surface& surface, const Surface::Torus& s, Vec3 target, const std::optional<Vec2>& hint)
{
    const Vec3 f = frame_coordinates(s.frame, target);
    const double rho = std::sqrt(f.x * f.x + f.y * f.y);
    Vec2 uv{std::atan2(f.y, f.x), std::atan2(f.z, rho - s.major_radius)};
    if (s.minor_radius > s.major_radius) {
        // A self-intersecting torus reaches the point from the far side of the axis too.
        const Vec2 other{uv.x > 0.0 ? uv.x - kPi : uv.x + kPi, std::atan2(f.z, -s.major_radius - rho)};
        const double d_first = distance_squared(evaluate_surface_point(surface, uv.x, uv.y), target);
        const double d_other = distance_squared(evaluate_surface_point(surface, other.x, other.y), target);
        if (d_other < d_first) uv = other;
    }
    return {wrap_angle_near(uv.x, hint, &Vec2::x), wrap_angle_near(uv.y, hint, &Vec2::y)};
}

// The points of an extrusion's profile, bit for bit evaluate_curve_point: a
// NURBS profile's through one evaluator, which checks the record once and
// keeps the span of the last point (the steps of a search mostly stay in one).
// The last point is kept with the bits of its t: the steps from a hint end
// with the distance at the foot they settle on, whose answer asks for the
// same point again.
class ProfilePoints {
public:
    explicit ProfilePoints(const Curve& profile) : profile_(profile)
    {
        if (const auto* n = innermost_curve(profile).curve->as<Curve::Nurbs>()) nurbs_.emplace(*n);
    }
    Vec3 operator()(double t)
    {
        if (has_last_ && same_bits(last_t_, t)) return last_point_;
        last_point_ = nurbs_ ? nurbs_->point(t) : evaluate_curve_point(profile_, t);
        last_t_ = t;
        has_last_ = true;
        return last_point_;
    }

private:
    const Curve& profile_;
    std::optional<NurbsCurvePoints> nurbs_;
    double last_t_ = 0.0;
    Vec3 last_point_;
    bool has_last_ = false;
};

// Squared distance from the target to the line through profile(t) along the unit e.
double distance_to_ruling_squared(ProfilePoints& profile, Vec3 e, Vec3 target, double t)
{
    const Vec3 w = profile(t) - target;
    return length_squared(w - dot(w, e) * e);
}

bool profile_is_closed(const Curve& profile, double c0, double c1)
{
    const double delta = 0.001 * std::fabs(c1 - c0);
    const Vec3 start = evaluate_curve_point(profile, c0);
    const double size = distance(start, evaluate_curve_point(profile, (c0 + c1) / 2.0));
    const double tol = std::max(size, 1e-12) * 1e-6;
    return distance(start, evaluate_curve_point(profile, c1)) <= tol &&
           distance(evaluate_curve_point(profile, c0 - delta), evaluate_curve_point(profile, c1 - delta)) <= tol;
}

// Newton steps on the squared distance to the ruling, from t inside [lo, hi],
// by differences of step h: the parameter where they settle on a
// foot point, or none when they do not settle or settle on no ruling within
// reach of the target.
template <class Dist>
std::optional<double> ruling_foot_near(Dist& dist, double t, double lo, double hi, double h, double reach_squared)
{
    for (int i = 0; i < kProfileNewtonSteps; ++i) {
        const double below = std::max(t - h, lo), above = std::min(t + h, hi);
        const double f0 = dist(below), f1 = dist(t), f2 = dist(above);
        if (!(above - t > 0.0 && t - below > 0.0)) return std::nullopt;
        const double slope = (f2 - f0) / (above - below);
        const double bend = ((f2 - f1) / (above - t) - (f1 - f0) / (t - below)) / ((above - below) / 2.0);
        // Only a minimum is wanted: without upward bend the step may run anywhere.
        if (!(bend > 0.0)) return std::nullopt;
        const double next = clamp_value(t - slope / bend, lo, hi);
        const double moved = std::fabs(next - t);
        t = next;
        if (moved <= h) return dist(t) <= reach_squared ? std::optional<double>(t) : std::nullopt;
    }
    return std::nullopt;
}

// The profile parameter of the ruling nearest the target by distance dist:
// the best of evenly spaced samples, narrowed by a ternary search around it.
template <class Dist>
double sampled_ruling(double c0, double c1, Dist& dist)
{
    double t_best = c0;
    double best = kInfinity;
    for (int i = 0; i <= kProfileSamples; ++i) {
        const double t = c0 + (i * (c1 - c0)) / kProfileSamples;
        const double d = dist(t);
        if (d < best) {
            best = d;
            t_best = t;
        }
    }

    // Bracket the best sample inside the domain; a stored range may run
    // downwards (a reversed circle), so its ends are ordered first.
    const double step = std::fabs(c1 - c0) / kProfileSamples;
    const double domain_lo = c0 <= c1 ? c0 : c1;
    const double domain_hi = c0 <= c1 ? c1 : c0;
    double lo = max_ignore_nan(t_best - step, domain_lo);
    double hi = min_ignore_nan(t_best + step, domain_hi);
    for (int i = 0; i < kTernaryIterations; ++i) {
        const double third = (hi - lo) / 3.0;
        const double m1 = lo + third;
        const double m2 = hi - third;
        if (dist(m2) >= dist(m1)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return (lo + hi) / 2.0;
}

// answers: where given, the sampled search's answers, kept under the target
// asked without a hint (that search does not read the hint).
Vec2 invert_extrusion(const Surface::Extrusion& s, Vec3 target, const std::optional<Vec2>& hint,
                      InversionAnswers* answers)
{
    const Vec3 a = s.direction;
    const double a_squared = length_squared(a);
    const Vec3 e = a / std::sqrt(a_squared);
    const auto [c0, c1] = curve_domain(s.profile);
    ProfilePoints profile(s.profile);
    const auto dist = [&](double t) { return distance_to_ruling_squared(profile, e, target, t); };
    const auto answer = [&](double t) { return Vec2{t, dot(target - profile(t), a) / a_squared}; };

    const double lo_t = min_first_on_nan(c0, c1), hi_t = max_first_on_nan(c0, c1);
    // Walking along an edge, the previous answer's ruling is next to this
    // one's: a few Newton steps from it replace the sampled search when they
    // settle on a ruling near the target.
    if (hint && std::isfinite(hint->x) && lo_t < hi_t && lo_t <= hint->x && hint->x <= hi_t) {
        const double reach = kHintedFootReach * (length(target) + 1.0) * 1e-6;
        if (const std::optional<double> t =
                ruling_foot_near(dist, hint->x, lo_t, hi_t, (hi_t - lo_t) * 1e-6, reach * reach)) {
            return answer(*t);
        }
    }

    // Walking along an edge asks about one target with many hints, and the
    // steps from them often miss: the sampled search is done once per target.
    const InversionAnswers::Question unhinted = InversionAnswers::question(target, std::nullopt);
    std::optional<Vec2> found = answers ? answers->find(unhinted) : std::nullopt;
    if (!found) {
        found = answer(sampled_ruling(c0, c1, dist));
        if (answers) answers->keep(unhinted, *found);
    }
    if (!hint) return *found;
    const double span = c1 - c0;
    if (!(std::isfinite(span) && span != 0.0 && profile_is_closed(s.profile, c0, c1))) return *found;
    return answer(wrap_near(found->x, hint->x, std::fabs(span)));
}

const std::pair<bool, bool>& closedness(SurfaceSearchContext& ctx)
{
    if (!ctx.closed) ctx.closed = surface_closed_uv(*ctx.surface);
    return *ctx.closed;
}

double clamp_checked(double value, double lo, double hi)
{
    if (!(lo <= hi)) fail("surface inversion: parameter range is not ordered");
    return clamp_value(value, lo, hi);
}

// bring_into_range for a value outside [lo, hi] (or NaN).
[[gnu::noinline]] double bring_outside_into_range(SurfaceSearchContext& ctx, double value, double lo, double hi,
                                                  double span, bool is_u)
{
    if (span > 0.0) {
        const std::pair<bool, bool>& closed = closedness(ctx);
        if (is_u ? closed.first : closed.second) {
            double r = std::fmod(value - lo, span);
            if (r < 0.0) r += span;
            return lo + r;
        }
    }
    return clamp_checked(value, lo, hi);
}

// A step of a search most often stays inside: that test alone is made in line.
inline double bring_into_range(SurfaceSearchContext& ctx, double value, double lo, double hi, double span, bool is_u)
{
    if (lo <= value && value <= hi) return value;
    return bring_outside_into_range(ctx, value, lo, hi, span, is_u);
}

Vec3 point_at(const SurfaceSearchContext& ctx, double u, double v)
{
    if (ctx.rows) return ctx.rows->point(u, v);
    return evaluate_surface_point(*ctx.surface, u, v);
}

void keep_last_point(const SurfaceSearchContext& ctx, double u, double v, Vec3 p) noexcept
{
    if (ctx.last_point) *ctx.last_point = {{u, v}, p, true};
}

// The point at a pair that may be the answer, kept for the caller.
Vec3 kept_point_at(const SurfaceSearchContext& ctx, double u, double v)
{
    const Vec3 p = point_at(ctx, u, v);
    keep_last_point(ctx, u, v, p);
    return p;
}

double distance_squared_at(const SurfaceSearchContext& ctx, double u, double v)
{
    return distance_squared(kept_point_at(ctx, u, v), ctx.target);
}

SurfacePointTangents fresh_tangents_at(const SurfaceSearchContext& ctx, const NewtonRectangle& box, double u, double v)
{
    return surface_point_and_tangents(*ctx.surface, ctx.rows, box, {u, v});
}

// surface_point_and_tangents at (u, v), read from the context's kept answers
// where one was at the same bits of u and v.
SurfacePointTangents tangents_at(const SurfaceSearchContext& ctx, const NewtonRectangle& box, double u, double v)
{
    if (ctx.tangents) {
        if (const SurfacePointTangents* kept = ctx.tangents->find(box, {u, v})) return *kept;
    }
    return fresh_tangents_at(ctx, box, u, v);
}

void keep_answer_tangents(const SurfaceSearchContext& ctx, const NewtonRectangle& box, Vec2 uv,
                          const SurfacePointTangents& at) noexcept
{
    if (ctx.tangents) ctx.tangents->keep(box, uv, at);
}

// The surface point at an answer of the general search where a search of
// this inverter kept it with its tangents (bit for bit evaluate_surface_point).
std::optional<Vec3> kept_answer_point(const SurfaceTangentsMemo* kept, const SurfaceSearchContext* base, Vec2 uv)
{
    if (!kept || !base) return std::nullopt;
    const NewtonRectangle box{{base->u_min, base->v_min}, {base->u_max, base->v_max}, {base->hu, base->hv}};
    const SurfacePointTangents* at = kept->find(box, uv);
    return at ? std::optional<Vec3>(at->point) : std::nullopt;
}

struct SampleCounts {
    int u;
    int v;
};

SampleCounts sample_counts(const Surface& s)
{
    const auto* n = s.as<Surface::Nurbs>();
    if (!n) return {kOtherSamples, kOtherSamples};
    const auto [knots_u, knots_v] = nurbs_surface_interior_knots(*n);
    const auto count = [](std::size_t interior) {
        const std::uint64_t c = std::clamp<std::uint64_t>(interior, kMinNurbsSamples, kMaxNurbsSamples);
        return static_cast<int>(c + 1);
    };
    return {count(knots_u.size()), count(knots_v.size())};
}

// The first grid pair (u major) with the smallest distance. The grid is
// walked v major, so that the points of one v share their row work; ties go
// to the smaller (i, j) as the u-major walk would give them.
// The grid's points do not depend on the target: a search that inverts many
// points keeps them (in walk order) when there are no more than this.
constexpr std::size_t kMaxKeptGridPoints = 4096;

// With `kept` (empty at first, then set by the first call), the points are
// read from it instead of evaluated again: the same points, so the same bits.
// They are kept u major, as the row cache writes them, so that the grid it
// evaluates is kept as it is, not copied.
Vec2 grid_start(const SurfaceSearchContext& ctx, SampleCounts n, std::shared_ptr<const std::vector<Vec3>>* kept)
{
    const std::size_t count = static_cast<std::size_t>(n.u + 1) * static_cast<std::size_t>(n.v + 1);
    if (kept && count > kMaxKeptGridPoints) kept = nullptr;
    const bool fill = kept && (!*kept || (*kept)->size() != count);
    const std::vector<Vec3>* read = kept && !fill ? kept->get() : nullptr;
    double best = kInfinity;
    int best_i = 0, best_j = -1;
    // A row cache evaluates the grid in one call, the same bits as a point
    // at a time; a grid too large to keep goes a point at a time.
    std::vector<Vec3> evaluated;
    const std::size_t rows_count = static_cast<std::size_t>(n.v) + 1;
    if (!read && ctx.rows && count <= kMaxKeptGridPoints) {
        std::vector<double> us(static_cast<std::size_t>(n.u) + 1), vs(rows_count);
        for (int i = 0; i <= n.u; ++i) us[static_cast<std::size_t>(i)] = ctx.u_min + (i * ctx.du) / n.u;
        for (int j = 0; j <= n.v; ++j) vs[static_cast<std::size_t>(j)] = ctx.v_min + (j * ctx.dv) / n.v;
        evaluated.resize(count);
        ctx.rows->grid_points(us, vs, evaluated.data());
        read = &evaluated;
    } else if (fill) {
        evaluated.resize(count);
    }
    // The parameters of a node are worked out where they are needed: for
    // the nearest node alone once the grid is read.
    const auto u_at = [&](int i) { return ctx.u_min + (i * ctx.du) / n.u; };
    const auto v_at = [&](int j) { return ctx.v_min + (j * ctx.dv) / n.v; };
    if (read) {
        // Read in its own order, u major, the first of the nearest is the
        // walk's below: the smallest i, then the smallest j.
        std::size_t k = 0;
        for (int i = 0; i <= n.u; ++i) {
            for (int j = 0; j <= n.v; ++j, ++k) {
                const double d = distance_squared((*read)[k], ctx.target);
                if (d < best) {
                    best = d;
                    best_i = i;
                    best_j = j;
                }
            }
        }
    } else {
        for (int j = 0; j <= n.v; ++j) {
            for (int i = 0; i <= n.u; ++i) {
                const Vec3 p = point_at(ctx, u_at(i), v_at(j));
                if (fill) evaluated[static_cast<std::size_t>(i) * rows_count + static_cast<std::size_t>(j)] = p;
                const double d = distance_squared(p, ctx.target);
                if (d < best || (d == best && i < best_i)) {
                    best = d;
                    best_i = i;
                    best_j = j;
                }
            }
        }
    }
    if (fill) *kept = std::make_shared<const std::vector<Vec3>>(std::move(evaluated));
    if (best_j < 0) return {ctx.u_min, ctx.v_min};
    return {u_at(best_i), v_at(best_j)};
}

// Whether every point of the line at `fixed` (u fixed when along_v) lies
// within tol of the line's first point.
bool line_collapses(const SurfaceSearchContext& ctx, bool along_v, double fixed, int m, double tol)
{
    const auto at = [&](int k) {
        return along_v ? point_at(ctx, fixed, ctx.v_min + (k * ctx.dv) / m)
                       : point_at(ctx, ctx.u_min + (k * ctx.du) / m, fixed);
    };
    const Vec3 base = at(0);
    for (int k = 1; k <= m; ++k) {
        if (!(distance(at(k), base) <= tol)) return false;
    }
    return true;
}

// Near a parameter line that collapses to a point (a pole) the gradient says
// little about the other parameter, so the neighbouring lines are scanned.
RefinedSurfaceParameters search_beside_collapsed_lines(SurfaceSearchContext& ctx, SampleCounts n, double tol,
                                                       RefinedSurfaceParameters best)
{
    Vec2 nearest{};
    double nearest_d = kInfinity;
    bool any = false;
    const auto consider = [&](double u, double v) {
        const double d = distance_squared_at(ctx, u, v);
        if (!any) nearest = {u, v};
        any = true;
        if (d < nearest_d) {
            nearest = {u, v};
            nearest_d = d;
        }
    };

    const int m_v = std::min(n.v, kMaxCollapseSamples);
    if (line_collapses(ctx, true, best.uv.x, m_v, tol)) {
        for (const double u : {best.uv.x - ctx.du / n.u, best.uv.x + ctx.du / n.u}) {
            if (!(ctx.u_min <= u && u <= ctx.u_max)) continue;
            for (int k = 0; k <= m_v; ++k) consider(u, ctx.v_min + (k * ctx.dv) / m_v);
        }
    }
    const int m_u = std::min(n.u, kMaxCollapseSamples);
    if (line_collapses(ctx, false, best.uv.y, m_u, tol)) {
        for (const double v : {best.uv.y - ctx.dv / n.v, best.uv.y + ctx.dv / n.v}) {
            if (!(ctx.v_min <= v && v <= ctx.v_max)) continue;
            for (int k = 0; k <= m_u; ++k) consider(ctx.u_min + (k * ctx.du) / m_u, v);
        }
    }
    if (!any) return best;
    const RefinedSurfaceParameters refined = refine_surface_parameters(ctx, nearest);
    return strictly_better(refined.distance_squared, best.distance_squared) ? refined : best;
}

// The crease lines of each direction inside the search rectangle, sorted.
struct Creases {
    std::vector<double> u;
    std::vector<double> v;
};

Creases creases_inside(const SurfaceSearchContext& ctx)
{
    auto [u, v] = surface_crease_lines(*ctx.surface);
    const auto keep_inside = [](std::vector<double>& lines, double lo, double hi) {
        std::erase_if(lines, [&](double x) { return !(lo < x && x < hi); });
    };
    keep_inside(u, ctx.u_min, ctx.u_max);
    keep_inside(v, ctx.v_min, ctx.v_max);
    return {std::move(u), std::move(v)};
}

using LineIterator = std::vector<double>::const_iterator;

// Where a search continues beyond a line: kCreaseLanding difference steps past
// it, or halfway to the next line (or the rectangle's end) when that is nearer.
double just_above(const std::vector<double>& lines, LineIterator line, double h, double max)
{
    const double next = line + 1 == lines.end() ? max : *(line + 1);
    return *line + std::min(kCreaseLanding * h, (next - *line) / 2.0);
}

double just_below(const std::vector<double>& lines, LineIterator line, double h, double min)
{
    const double next = line == lines.begin() ? min : *(line - 1);
    return *line - std::min(kCreaseLanding * h, (*line - next) / 2.0);
}

// The cell [lo, hi] between crease lines (or the rectangle's ends) that holds
// x; a value on a line belongs to the cell above it.
std::pair<double, double> cell_of(const std::vector<double>& lines, double x, double min, double max)
{
    const auto above = std::upper_bound(lines.begin(), lines.end(), x);
    const double lo = above == lines.begin() ? min : *(above - 1);
    const double hi = above == lines.end() ? max : *above;
    return {lo, hi};
}

// The derivative along one parameter by differences that stay inside the
// cell, divided by the width actually spanned: across a crease a central
// difference blends the two sides into a slope that neither has.
template <class PointAt>
Vec3 derivative_in_cell(PointAt&& at, double x, double h, std::pair<double, double> cell)
{
    const double lower = std::max(x - h, cell.first), upper = std::min(x + h, cell.second);
    if (!(upper > lower)) return {};
    return (at(upper) - at(lower)) / (upper - lower);
}

// x moved to `next`, except that a move across a crease line stops just beyond
// the first line it crosses, so that the next step sees the far side's slope.
double step_across_lines(const std::vector<double>& lines, double x, double next, double h, double min, double max)
{
    if (next > x) {
        const auto line = std::upper_bound(lines.begin(), lines.end(), x);
        if (line == lines.end() || *line > next) return next;
        return just_above(lines, line, h, max);
    }
    if (next < x) {
        const auto above = std::lower_bound(lines.begin(), lines.end(), x);
        if (above == lines.begin() || *(above - 1) < next) return next;
        return just_below(lines, above - 1, h, min);
    }
    return next;
}

// Damped Gauss-Newton as in refine_surface_parameters, but with derivatives
// taken inside the cells between crease lines and with steps that stop just
// beyond each line they cross. Where the surface creases along a knot line the
// plain refinement stops at or near the line, although points on the far side
// are nearer; this one goes on there. It answers the nearest pair it visited.
RefinedSurfaceParameters refine_across_creases(SurfaceSearchContext& ctx, const Creases& creases, Vec2 start)
{
    RefinedSurfaceParameters visited{start, kInfinity};
    double u = start.x, v = start.y;
    for (int iteration = 0; iteration < kCreaseIterations; ++iteration) {
        const Vec3 r = kept_point_at(ctx, u, v) - ctx.target;
        const double r_squared = length_squared(r);
        if (strictly_better(r_squared, visited.distance_squared)) visited = {{u, v}, r_squared};
        if (r_squared < 1e-18) break;
        const Vec3 su = derivative_in_cell([&](double x) { return point_at(ctx, x, v); }, u, ctx.hu,
                                           cell_of(creases.u, u, ctx.u_min, ctx.u_max));
        const Vec3 sv = derivative_in_cell([&](double y) { return point_at(ctx, u, y); }, v, ctx.hv,
                                           cell_of(creases.v, v, ctx.v_min, ctx.v_max));
        const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
        const double gu = dot(su, r), gv = dot(sv, r);
        const double lambda = std::max(a + c, 1e-12) * 1e-6;
        const double det = (a + lambda) * (c + lambda) - b * b;
        if (std::fabs(det) < 1e-20) break;
        const double next_u = step_across_lines(creases.u, u, u - ((c + lambda) * gu - b * gv) / det, ctx.hu,
                                                ctx.u_min, ctx.u_max);
        const double next_v = step_across_lines(creases.v, v, v - ((a + lambda) * gv - b * gu) / det, ctx.hv,
                                                ctx.v_min, ctx.v_max);
        u = bring_into_range(ctx, next_u, ctx.u_min, ctx.u_max, ctx.du, true);
        v = bring_into_range(ctx, next_v, ctx.v_min, ctx.v_max, ctx.dv, false);
    }
    return visited;
}

// Places just beyond the crease lines that bound the cell of x and lie within
// `reach` (a grid spacing) of it: the grid cannot tell which side of such a
// line holds the nearest point.
std::vector<double> beyond_nearby_lines(const std::vector<double>& lines, double x, double h, double reach, double min,
                                        double max)
{
    std::vector<double> out;
    const auto above = std::upper_bound(lines.begin(), lines.end(), x);
    if (above != lines.begin() && x - *(above - 1) <= reach) out.push_back(just_below(lines, above - 1, h, min));
    if (above != lines.end() && *above - x <= reach) out.push_back(just_above(lines, above, h, max));
    return out;
}

// The refinement across creases from the best pair; then, while that improves
// and the answer is not accepted, restarts just beyond the lines next to the
// best pair. Answers the nearest pair found.
RefinedSurfaceParameters search_across_creases(SurfaceSearchContext& ctx, const Creases& creases, SampleCounts n,
                                               double tol, RefinedSurfaceParameters best)
{
    const auto keep_better = [&](const RefinedSurfaceParameters& r) {
        if (!strictly_better(r.distance_squared, best.distance_squared)) return false;
        best = r;
        return true;
    };
    keep_better(refine_across_creases(ctx, creases, best.uv));
    for (int round = 0; round < kCreaseRestartRounds && !(std::sqrt(best.distance_squared) <= tol); ++round) {
        const Vec2 from = best.uv;
        bool improved = false;
        for (const double u : beyond_nearby_lines(creases.u, from.x, ctx.hu, ctx.du / n.u, ctx.u_min, ctx.u_max)) {
            improved |= keep_better(refine_across_creases(ctx, creases, {u, from.y}));
        }
        for (const double v : beyond_nearby_lines(creases.v, from.y, ctx.hv, ctx.dv / n.v, ctx.v_min, ctx.v_max)) {
            improved |= keep_better(refine_across_creases(ctx, creases, {from.x, v}));
        }
        if (!improved) break;
    }
    return best;
}

}  // namespace

// What the general search reads of the surface besides its points, found at
// most once per inverter: counting the knots of a dense NURBS or sampling its
// closedness costs more than an accepted hinted refinement.
struct SurfaceInverter::GeneralSearch {
    SurfaceSearchContext base;
    std::optional<NurbsRowCache> rows;
    std::optional<SampleCounts> counts;
    std::optional<Creases> creases;
    // The surface point at (u_min, v_min), which scales every search's
    // acceptance tolerance: the same for all targets.
    std::optional<Vec3> corner;
};

Vec2 SurfaceInverter::invert_general(Vec3 target, const std::optional<Vec2>& hint)
{
    if (!general_) {
        // Default-initialised: a value-initialised one would first clear the
        // whole of the row cache's storage, tens of kilobytes, for every
        // inverter, which costs more than a short search.
        general_ = std::make_unique_for_overwrite<GeneralSearch>();
        general_->base = make_surface_search_context(*surface_, target);
        general_->base.closed = closed_;
        // Each of the cache's slots keeps a row per control row: too many rows
        // would cost more to clear than a short search saves.
        if (const auto* n = surface_->as<Surface::Nurbs>(); n && n->count_u <= kMaxRowCachedRows) {
            general_->rows.emplace(*n);
            general_->base.rows = &*general_->rows;
        }
    }
    GeneralSearch& g = *general_;
    SurfaceSearchContext ctx = g.base;
    ctx.target = target;
    ctx.last_point = last_point_;
    if (!tangents_) tangents_ = std::make_unique<SurfaceTangentsMemo>();
    ctx.tangents = tangents_.get();
    // The closedness found during this search serves the later ones.
    struct KeepClosedness {
        GeneralSearch& g;
        SurfaceSearchContext& ctx;
        ~KeepClosedness() { g.base.closed = ctx.closed; }
    } keep{g, ctx};
    const auto n = [&] {
        if (!g.counts) g.counts = sample_counts(*surface_);
        return *g.counts;
    };

    const double from_origin = length(target);
    if (!g.corner) g.corner = point_at(ctx, ctx.u_min, ctx.v_min);
    const double from_corner = distance(target, *g.corner);
    const double tol = (min_first_on_nan(from_origin, from_corner) + 1.0) * 1e-6;
    ctx.stop_length = tol;
    const auto accepted = [&](const RefinedSurfaceParameters& r) { return std::sqrt(r.distance_squared) <= tol; };

    RefinedSurfaceParameters best;
    if (hint) {
        best = refine_surface_parameters(ctx, bring_into_domain(ctx, *hint));
        if (accepted(best)) return best.uv;
        if (best.stationary && std::sqrt(best.distance_squared) <= kHintedFootReach * tol) return best.uv;
        const RefinedSurfaceParameters from_grid = refine_surface_parameters(ctx, grid_start(ctx, n(), &grid_));
        // The hint's answer wins ties.
        if (strictly_better(from_grid.distance_squared, best.distance_squared)) best = from_grid;
    } else {
        best = refine_surface_parameters(ctx, grid_start(ctx, n(), &grid_));
    }
    if (accepted(best)) return best.uv;
    if (!g.creases) g.creases = creases_inside(ctx);
    const Creases& creases = *g.creases;
    if (!creases.u.empty() || !creases.v.empty()) {
        best = search_across_creases(ctx, creases, n(), tol, best);
        if (accepted(best)) return best.uv;
    }
    return search_beside_collapsed_lines(ctx, n(), tol, best).uv;
}

SurfaceSearchContext make_surface_search_context(const Surface& s, Vec3 target)
{
    const SurfaceDomain d = surface_domain(s);
    SurfaceSearchContext ctx;
    ctx.surface = &s;
    ctx.target = target;
    ctx.u_min = min_first_on_nan(d.u0, d.u1);
    ctx.u_max = max_first_on_nan(d.u0, d.u1);
    ctx.v_min = min_first_on_nan(d.v0, d.v1);
    ctx.v_max = max_first_on_nan(d.v0, d.v1);
    ctx.du = ctx.u_max - ctx.u_min;
    ctx.dv = ctx.v_max - ctx.v_min;
    ctx.hu = ctx.du * 1e-5 + 1e-9;
    ctx.hv = ctx.dv * 1e-5 + 1e-9;
    return ctx;
}

Vec2 bring_into_domain(SurfaceSearchContext& ctx, Vec2 uv)
{
    return {bring_into_range(ctx, uv.x, ctx.u_min, ctx.u_max, ctx.du, true),
            bring_into_range(ctx, uv.y, ctx.v_min, ctx.v_max, ctx.dv, false)};
}

RefinedSurfaceParameters refine_surface_parameters(SurfaceSearchContext& ctx, Vec2 start)
{
    const NewtonRectangle box{{ctx.u_min, ctx.v_min}, {ctx.u_max, ctx.v_max}, {ctx.hu, ctx.hv}};
    // Next to clamped edges and poles an undamped-enough step can land farther
    // away than where it started; the answer is never worse than a pair visited.
    RefinedSurfaceParameters visited{start, kInfinity};
    std::optional<SurfacePointTangents> visited_at;  // where evaluated
    const auto better_of_visited = [&](RefinedSurfaceParameters last) {
        return strictly_better(visited.distance_squared, last.distance_squared) ? visited : last;
    };
    // The same, with the point and tangents at the answer kept for the next
    // search where they were evaluated (last's as last_at).
    const auto answer = [&](RefinedSurfaceParameters last, const SurfacePointTangents* last_at) {
        const bool from_visited = strictly_better(visited.distance_squared, last.distance_squared);
        const SurfacePointTangents* at = from_visited ? (visited_at ? &*visited_at : nullptr) : last_at;
        if (at) keep_answer_tangents(ctx, box, from_visited ? visited.uv : last.uv, *at);
        return from_visited ? visited : last;
    };
    int steps = 0;
    const auto counted = [&](RefinedSurfaceParameters r) {
        r.steps = steps;
        return r;
    };
    double u = start.x, v = start.y;
    for (int iteration = 0; iteration < kRefineIterations; ++iteration) {
        ++steps;
        // Central differences at clamped parameters (still divided by the full
        // 2h) and across creases; exact derivatives elsewhere.
        // Only a start meets a kept answer: the later steps and the landing
        // of a search, tens of thousands on the corpus, never came back to
        // one bit for bit, and the look costs a comparison per kept answer.
        const SurfacePointTangents at = iteration == 0 ? tangents_at(ctx, box, u, v) : fresh_tangents_at(ctx, box, u, v);
        keep_last_point(ctx, u, v, at.point);
        const Vec3 r = at.point - ctx.target;
        const double r_squared = length_squared(r);
        if (r_squared < 1e-18) {
            keep_answer_tangents(ctx, box, {u, v}, at);
            return counted({{u, v}, r_squared});
        }
        const Vec3 su = at.su, sv = at.sv;
        const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
        const double gu = dot(su, r), gv = dot(sv, r);
        // Levenberg damping, each direction's in its own parameter's measure.
        const NewtonDamping damp = newton_damping(a, c, ctx.hu, ctx.hv);
        const double det = (a + damp.u) * (c + damp.v) - b * b;
        if (std::fabs(det) < 1e-20) return counted(answer({{u, v}, r_squared}, &at));
        if (strictly_better(r_squared, visited.distance_squared)) {
            visited = {{u, v}, r_squared};
            visited_at = at;
        }
        const double next_u = bring_into_range(ctx, u - ((c + damp.v) * gu - b * gv) / det, ctx.u_min, ctx.u_max,
                                               ctx.du, true);
        const double next_v = bring_into_range(ctx, v - ((a + damp.u) * gv - b * gu) / det, ctx.v_min, ctx.v_max,
                                               ctx.dv, false);
        // A step that no longer moves (u, v), or moves the point by less than
        // the stop length: (u, v) is a foot point of the target, inside the
        // rectangle or held at its border.
        const bool still = std::fabs(next_u - u) <= ctx.hu * kStationaryStep &&
                           std::fabs(next_v - v) <= ctx.hv * kStationaryStep;
        if (still || length((next_u - u) * su + (next_v - v) * sv) <= ctx.stop_length) {
            // The last short step is still taken: on the surface it is what
            // brings the point from the stop length to the round-off.
            if (!strictly_better(visited.distance_squared, r_squared)) {
                visited = {{u, v}, r_squared};
                visited_at = at;
            }
            RefinedSurfaceParameters last;
            if (ctx.tangents) {
                // Where it lands the point comes with its tangents (the same
                // point bits): the next search from this answer starts there.
                const SurfacePointTangents landing = fresh_tangents_at(ctx, box, next_u, next_v);
                keep_last_point(ctx, next_u, next_v, landing.point);
                last = answer({{next_u, next_v}, distance_squared(landing.point, ctx.target)}, &landing);
            } else {
                last = better_of_visited({{next_u, next_v}, distance_squared_at(ctx, next_u, next_v)});
            }
            last.stationary = last.uv == Vec2{next_u, next_v} || last.uv == Vec2{u, v};
            return counted(last);
        }
        u = next_u;
        v = next_v;
    }
    return counted(answer({{u, v}, distance_squared_at(ctx, u, v)}, nullptr));
}

void SurfaceInverter::adopt_start_grid(std::shared_ptr<const std::vector<Vec3>> grid)
{
    if (!grid_) grid_ = std::move(grid);
}

SurfaceInverter::SurfaceInverter(const Surface& s) : surface_(&s) {}
SurfaceInverter::SurfaceInverter(const Surface& s, std::pair<bool, bool> closed) : surface_(&s), closed_(closed) {}
SurfaceInverter::SurfaceInverter(const Surface& s, std::optional<std::pair<bool, bool>> closed,
                                 std::shared_ptr<InversionAnswers> answers)
    : surface_(&s), closed_(closed), answers_(std::move(answers))
{
}
SurfaceInverter::~SurfaceInverter() = default;
SurfaceInverter::SurfaceInverter(SurfaceInverter&&) noexcept = default;
SurfaceInverter& SurfaceInverter::operator=(SurfaceInverter&&) noexcept = default;

Vec2 SurfaceInverter::operator()(Vec3 target, std::optional<Vec2> hint)
{
    const Surface& s = *surface_;
    if (const auto* p = s.as<Surface::Plane>()) return invert_plane(*p, target);
    if (const auto* c = s.as<Surface::Cylinder>()) return invert_axial(c->frame, target, hint);
    if (const auto* c = s.as<Surface::Cone>()) return invert_cone(*c, target, hint);
    if (const auto* sp = s.as<Surface::Sphere>()) return invert_sphere(*sp, target, hint);
    if (const auto* t = s.as<Surface::Torus>()) return invert_torus(s, *t, target, hint);
    if (const auto* e = s.as<Surface::Extrusion>(); e && length_squared(e->direction) > 1e-30) {
        return invert_extrusion(*e, target, hint, answers_.get());
    }
    if (answers_) return invert_shared(target, hint);
    return invert_general(target, hint);
}

SurfaceInverter::Answer SurfaceInverter::answer(Vec3 target, std::optional<Vec2> hint)
{
    // Only the general search evaluates the surface; the closed forms and the
    // extrusion's profile search leave no point behind.
    SurfacePointAt last;
    last_point_ = &last;
    struct Forget {
        SurfacePointAt*& slot;
        ~Forget() { slot = nullptr; }
    } forget{last_point_};
    const Vec2 uv = (*this)(target, hint);
    const bool same = last.set && std::bit_cast<std::uint64_t>(last.uv.x) == std::bit_cast<std::uint64_t>(uv.x) &&
                      std::bit_cast<std::uint64_t>(last.uv.y) == std::bit_cast<std::uint64_t>(uv.y);
    if (same) return {uv, last.point};
    // An answer that is not the last point evaluated, but one a refinement kept.
    return {uv, kept_answer_point(tangents_.get(), general_ ? &general_->base : nullptr, uv)};
}

Vec2 SurfaceInverter::invert_shared(Vec3 target, const std::optional<Vec2>& hint)
{
    // A question with a hint is seldom asked again (about one in ten on a few
    // surfaces, none on most), and the look-up and keep cost more than the
    // short searches from a hint they would save: only hintless searches, a
    // quarter of them asked again, go through the table.
    if (hint) return invert_general(target, hint);
    const InversionAnswers::Question question = InversionAnswers::question(target, hint);
    if (const std::optional<InversionAnswers::Kept> known = answers_->find_kept(question)) {
        // The search's own point at its answer, for answer() as if it had searched.
        if (known->point && last_point_) *last_point_ = {known->answer, *known->point, true};
        return known->answer;
    }
    const Vec2 found = invert_general(target, hint);
    // Kept with the point the search evaluated at its answer, where answer() asked.
    std::optional<Vec3> point;
    if (last_point_ && last_point_->set && same_bits(last_point_->uv.x, found.x) && same_bits(last_point_->uv.y, found.y)) {
        point = last_point_->point;
    } else if (last_point_) {
        point = kept_answer_point(tangents_.get(), general_ ? &general_->base : nullptr, found);
    }
    answers_->keep(question, found, point);
    return found;
}

Vec2 surface_parameters_of_point(const Surface& s, Vec3 target, std::optional<Vec2> hint)
{
    return SurfaceInverter(s)(target, hint);
}

Vec2 surface_parameters_of_point_forward(const Surface& s, Vec3 target)
{
    return surface_parameters_of_point(s, target, std::nullopt);
}

}  // namespace morvalden
