/*
 * Curve entities become point lists here, by type number: arcs and B-splines are sampled, while
 * lines and copious data give their stored points directly. The model-space path refines and thins
 * its samples and then applies matrices; the parameter-space path keeps only x and y and applies
 * none. Both send composites through one walk with an explicit stack, which differs only in the
 * leaf and finish callbacks passed to it. The walk is bounded by a visit budget and a point cap,
 * and when either is reached the points gathered so far are still returned.
 */
#include "iges_reader/iges_curves.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "core/bounds.h"
#include "core/flatten/curve_flatten.h"
#include "core/flatten/douglas_peucker.h"
#include "core/numeric.h"
#include "iges_reader/iges_transform.h"
#include "iges_reader/iges_visit_set.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A composite that names shared constituents again and again could expand
// exponentially: the walk visits at most twice the file's entities (plus a
// little), and a curve stops growing at four million points.
constexpr std::size_t kMaxCurvePoints = std::size_t{1} << 22;

// A segment count below 3 falls back to 2; from 3 up it is used as given. The result is therefore
// never below 2, which the sample loops rely on when they divide by a span count.
std::uint64_t initial_spans(const IgesConversionSettings& settings) noexcept
{
    return settings.segment_count >= 3 ? settings.segment_count : 2;
}

// The same absolute tolerance goes to both the refining and the thinning pass, so the caller has
// to scale it to the curve first: arcs use the radius, B-splines the diagonal of a rough box.
template <class F>
std::vector<Vec3> refined_and_thinned(std::vector<ParameterSample> samples, F&& evaluate, double tolerance)
{
    samples = refine_parameter_samples(evaluate, std::move(samples), tolerance, 8);
    std::vector<Vec3> points;
    points.reserve(samples.size());
    for (const ParameterSample& s : samples) points.push_back(s.point);
    return simplify_polyline(points, tolerance);
}

// A parameter that gives no real number counts as 0, so a short or partly unreadable record still
// yields a complete point.
double real_or_zero(const IgesEntity& e, std::uint64_t k) noexcept { return iges_real_parameter(e, k).value_or(0.0); }

// Parameters 0 to 2 are the start and 3 to 5 the end. There are two points in every case, even
// when they coincide.
std::vector<Vec3> line_points(const IgesEntity& e)
{
    return {{real_or_zero(e, 0), real_or_zero(e, 1), real_or_zero(e, 2)},
            {real_or_zero(e, 3), real_or_zero(e, 4), real_or_zero(e, 5)}};
}

// The centre is (x1, y1), the start (x2, y2) and the end (x3, y3), all at height zt. The radius
// comes from the start alone and the end supplies only an angle: with centre (0, 0), start (1, 0)
// and end (0, 5), the arc has radius 1 and stops at (0, 1).
std::vector<Vec3> arc_points(const IgesEntity& e, const IgesConversionSettings& settings)
{
    const double zt = real_or_zero(e, 0), x1 = real_or_zero(e, 1), y1 = real_or_zero(e, 2);
    const double x2 = real_or_zero(e, 3), y2 = real_or_zero(e, 4), x3 = real_or_zero(e, 5), y3 = real_or_zero(e, 6);
    const double r_squared = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
    // A start on the centre leaves neither a radius nor a start angle, so there is nothing to
    // draw.
    if (r_squared == 0.0) return {};
    const double r = std::sqrt(r_squared);
    const double a0 = std::atan2(y2 - y1, x2 - x1);
    // Arcs run counter-clockwise, so the end angle is raised until it lies beyond the start. From
    // pi/2 to 0 the end becomes 2 pi and the sweep 3 pi/2. The comparison includes equality so
    // that a start and end at the same angle give a full circle instead of an empty arc.
    double a1 = std::atan2(y3 - y1, x3 - x1);
    while (a1 <= a0) a1 += kTwoPi;  // both lie in [-pi, pi]: at most two turns
    const double sweep = a1 - a0;
    // The arc gets its share of the spans of a full circle, rounded up and at least 2. With a
    // segment count of 16 a quarter circle starts with 16 / 4 = 4 spans; a count that falls back
    // to 2 would give 1, and is raised to 2.
    const std::uint64_t spans = std::max<std::uint64_t>(
        saturating_cast<std::uint64_t>(std::ceil(static_cast<double>(initial_spans(settings)) * sweep / kTwoPi)), 2);
    const auto at = [&](double a) { return Vec3{x1 + r * std::cos(a), y1 + r * std::sin(a), zt}; };
    std::vector<ParameterSample> samples;
    samples.reserve(static_cast<std::size_t>(spans + 1));
    // The loop includes k == spans, so both ends of the arc are sampled: 4 spans make 5 samples.
    for (std::uint64_t k = 0; k <= spans; ++k) {
        const double a = a0 + sweep * static_cast<double>(k) / static_cast<double>(spans);
        samples.push_back({a, at(a)});
    }
    return refined_and_thinned(std::move(samples), at, settings.relative_chord_tolerance * r);
}

// The curve is defined from knots[degree] to knots[number of control points]: for degree 3 with 4
// points and 8 knots, from knots[3] to knots[4]. Neither index is checked here, so the curve has
// to come from iges_bspline_curve, which tests the counts.
std::pair<double, double> knot_domain(const NurbsCurve& c) noexcept
{
    return {c.knots[static_cast<std::size_t>(c.degree)], c.knots[c.control_points.size()]};
}

std::vector<Vec3> bspline_points(const IgesEntity& e, const IgesConversionSettings& settings)
{
    const std::optional<NurbsCurve> curve = iges_bspline_curve(e);
    if (!curve) return {};
    const auto [t0, t1] = knot_domain(*curve);
    const auto at = [&](double t) { return evaluate_nurbs_curve(*curve, t); };
    // Nine evenly spaced probes, ends included, give a rough size of the curve, because the
    // tolerance is relative and a B-spline has no radius to scale it by. The floor of 1e-9 keeps
    // the scale above zero when all probes coincide.
    Box3 box;
    for (int k = 0; k <= 8; ++k) box.add(at(t0 + k * (t1 - t0) / 8.0));
    const double diagonal = box.empty() ? 0.0 : length(box.max - box.min);
    const double tolerance = max_ignore_nan(diagonal, 1e-9) * settings.relative_chord_tolerance;
    // A B-spline starts with twice the spans of a full circle: a segment count of 16 gives 32
    // spans and 33 samples.
    const std::uint64_t spans = 2 * initial_spans(settings);
    std::vector<ParameterSample> samples;
    samples.reserve(static_cast<std::size_t>(spans + 1));
    for (std::uint64_t k = 0; k <= spans; ++k) {
        const double t = t0 + static_cast<double>(k) * (t1 - t0) / static_cast<double>(spans);
        samples.push_back({t, at(t)});
    }
    return refined_and_thinned(std::move(samples), at, tolerance);
}

// Samples are uniform and are neither refined nor thinned. With a segment count of 4 there are 8
// of them, at 0, 1/8 and so on up to 7/8 of the domain. Inside a composite the left-out end is
// supplied by the next constituent's first point where the pieces join.
std::vector<Vec2> bspline_parameter_points(const IgesEntity& e, std::uint64_t segment_count)
{
    const std::optional<NurbsCurve> curve = iges_bspline_curve(e);
    if (!curve) return {};
    const auto [t0, t1] = knot_domain(*curve);
    const std::uint64_t n = 2 * (segment_count >= 3 ? segment_count : 2);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        const Vec3 p = evaluate_nurbs_curve(*curve, t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(n));
        out.push_back({p.x, p.y});
    }
    return out;
}

// Copies only as many points as still fit under the cap and drops the rest. Joints are not merged:
// two lines that meet at a point leave that point in the list twice.
template <class Point>
void append_capped(std::vector<Point>& to, const std::vector<Point>& from)
{
    const std::size_t room = to.size() < kMaxCurvePoints ? kMaxCurvePoints - to.size() : 0;
    to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(room, from.size())));
}

// The points of a composite curve (102), walked without recursion. `leaf`
// converts every other entity, `finish` completes a composite's own list.
// A constituent that is a composite already being converted further up is
// skipped: a composite may name itself, directly or through others.
template <class Point, class Leaf, class Finish>
std::vector<Point> composite_points(const IgesFile& file, std::uint64_t root, Leaf&& leaf, Finish&& finish)
{
    // One composite that is still being converted. Its points already carry the matrices of its
    // constituents but not its own, which comes when the frame closes.
    struct Frame {
        std::uint64_t position;
        std::uint64_t next;  // parameter of the next constituent pointer
        std::uint64_t end;   // one past the last pointer present
        std::vector<Point> points;
    };
    // Parameter 0 is the count and the pointers start at parameter 1. The stated count is cut to
    // what the record holds: a count of 5 in a record of 4 parameters leaves 3 pointers, so end is
    // 4. A negative or unreadable count gives an empty frame, which closes at once.
    const auto open = [&](std::uint64_t position) {
        const IgesEntity& e = file.entities[static_cast<std::size_t>(position)];
        const std::int64_t count = iges_integer_parameter(e, 0).value_or(0);
        const std::uint64_t present = e.parameters.size() > 0 ? e.parameters.size() - 1 : 0;
        const std::uint64_t n = count > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(count), present) : 0;
        return Frame{position, 1, 1 + n, {}};
    };
    // Each pointer followed costs one visit, whether or not it resolves; a file of 10 entities
    // allows 1044. Composites are not cached and are walked again each time they are named, so
    // this budget is what bounds repeated expansion.
    std::uint64_t visits_left = 2 * static_cast<std::uint64_t>(file.entities.size()) + 1024;
    std::unordered_map<std::uint64_t, std::vector<Point>> leaves;  // a constituent named again is not redone
    IgesVisitSet on_path;
    on_path.insert(root);
    std::vector<Frame> stack;
    stack.push_back(open(root));
    for (;;) {
        // This reference dies when a frame is pushed, since the stack may reallocate. Everything
        // needed from it, including the step to the next pointer, has to happen before the push.
        Frame& top = stack.back();
        if (top.next >= top.end || visits_left == 0 || top.points.size() >= kMaxCurvePoints) {
            // The order matters. Leaving the path lets a later sibling name the same composite
            // again, and finishing before appending applies the inner composite's matrix ahead of
            // the outer one's. Once the budget is spent, every open frame passes through here in
            // turn, so partial points still reach the root.
            Frame done = std::move(stack.back());
            stack.pop_back();
            on_path.erase(done.position);
            finish(file.entities[static_cast<std::size_t>(done.position)], done.points);
            if (stack.empty()) return std::move(done.points);
            append_capped(stack.back().points, done.points);
            continue;
        }
        const IgesEntity& composite = file.entities[static_cast<std::size_t>(top.position)];
        // The cursor moves on before the pointer is tested, so one that does not resolve is
        // skipped and cannot stall the loop.
        const std::optional<std::uint64_t> part = iges_pointer_parameter(file, composite, top.next++);
        --visits_left;
        if (!part) continue;
        const IgesEntity& e = file.entities[static_cast<std::size_t>(*part)];
        if (e.entity_type == 102) {
            if (!on_path.insert(*part)) continue;
            stack.push_back(open(*part));
            continue;
        }
        auto cached = leaves.find(*part);
        // An empty result is stored too, so a constituent that cannot be converted is tried only
        // once.
        if (cached == leaves.end()) cached = leaves.emplace(*part, leaf(e)).first;
        append_capped(top.points, cached->second);
    }
}

// Applies the entity's own matrix chain. Points come back unchanged when there is no matrix or
// when the chain amounts to the identity.
std::vector<Vec3> placed(const IgesFile& file, const IgesEntity& e, std::vector<Vec3> points)
{
    if (points.empty() || !e.transform) return points;
    const Transform t = iges_entity_transform(file, e.transform);
    if (t == Transform{}) return points;
    for (Vec3& p : points) p = apply_point(t, p);
    return points;
}

// Sampling happens before placement, so the chord tolerance is measured against the curve in its
// own definition space. Composites are not handled here and would give an empty list; callers send
// them to the walk.
std::vector<Vec3> leaf_polyline(const IgesFile& file, const IgesEntity& e, const IgesConversionSettings& settings)
{
    switch (e.entity_type) {
    case 100: return placed(file, e, arc_points(e, settings));
    case 106: return placed(file, e, iges_copious_data_points(e));
    case 110: return placed(file, e, line_points(e));
    case 126: return placed(file, e, bspline_points(e, settings));
    default: return {};
    }
}

// Arcs have no case here, so an arc inside a parameter-space composite adds no points. For a line,
// parameters 2 and 5 are its z values and are passed over.
std::vector<Vec2> leaf_parameter_points(const IgesEntity& e, std::uint64_t segment_count)
{
    switch (e.entity_type) {
    case 106: {
        std::vector<Vec2> out;
        for (const Vec3& p : iges_copious_data_points(e)) out.push_back({p.x, p.y});
        return out;
    }
    case 110: return {{real_or_zero(e, 0), real_or_zero(e, 1)}, {real_or_zero(e, 3), real_or_zero(e, 4)}};
    case 126: return bspline_parameter_points(e, segment_count);
    default: return {};
    }
}

// Composites are walked by position, so that of two entities with one DE
// number each converts itself.
std::optional<std::uint64_t> position_of(const IgesFile& file, const IgesEntity& entity) noexcept
{
    if (file.entities.empty() || &entity < &file.entities.front() || &entity > &file.entities.back()) return std::nullopt;
    return static_cast<std::uint64_t>(&entity - &file.entities.front());
}

}  // namespace

std::vector<Vec3> iges_curve_polyline(const IgesFile& file, const IgesEntity& entity,
                                      const IgesConversionSettings& settings)
{
    if (entity.entity_type != 102) return leaf_polyline(file, entity, settings);
    const std::optional<std::uint64_t> root = position_of(file, entity);
    if (!root) return {};
    // Each leaf comes back already under its own matrix, and the finish step then puts the whole
    // list under the composite's.
    return composite_points<Vec3>(
        file, *root, [&](const IgesEntity& e) { return leaf_polyline(file, e, settings); },
        [&](const IgesEntity& e, std::vector<Vec3>& points) { points = placed(file, e, std::move(points)); });
}

std::vector<Vec2> iges_parameter_curve_points(const IgesFile& file, const IgesEntity& entity,
                                              std::uint64_t segment_count)
{
    if (entity.entity_type != 102) return leaf_parameter_points(entity, segment_count);
    const std::optional<std::uint64_t> root = position_of(file, entity);
    if (!root) return {};
    return composite_points<Vec2>(
        file, *root, [&](const IgesEntity& e) { return leaf_parameter_points(e, segment_count); },
        [](const IgesEntity&, std::vector<Vec2>&) {});
}

// Parameter 0 is K, the highest point index, and parameter 1 is the degree M; 2 to 5 are skipped.
// Then come K + M + 2 knots, K + 1 weights and 3 (K + 1) coordinates, read with one running
// cursor. For K = 3 and M = 3 that is 8 knots at 6 to 13, 4 weights at 14 to 17 and 12 coordinates
// at 18 to 29.
std::optional<NurbsCurve> iges_bspline_curve(const IgesEntity& entity)
{
    if (entity.parameters.size() < 2) return std::nullopt;
    const std::optional<std::int64_t> k = iges_integer_parameter(entity, 0);
    const std::optional<std::int64_t> m = iges_integer_parameter(entity, 1);
    if (!k || !m || *k < 0 || *m < 1 || *k < *m) return std::nullopt;
    // K + M + 2 and 3 (K + 1) fit: both are below the 2^63 range of K and M.
    const auto points = static_cast<std::uint64_t>(*k) + 1;
    const std::uint64_t knot_count = points + static_cast<std::uint64_t>(*m) + 1;
    if (points > std::numeric_limits<std::uint64_t>::max() / 3) return std::nullopt;
    std::uint64_t cursor = 6;
    std::optional<std::vector<double>> knots = read_iges_real_run(entity, cursor, knot_count);
    if (!knots) return std::nullopt;
    std::optional<std::vector<double>> weights = read_iges_real_run(entity, cursor, points);
    if (!weights) return std::nullopt;
    const std::optional<std::vector<double>> coordinates = read_iges_real_run(entity, cursor, 3 * points);
    if (!coordinates) return std::nullopt;
    std::vector<Vec3> control_points;
    control_points.reserve(static_cast<std::size_t>(points));
    for (std::size_t i = 0; i + 2 < coordinates->size(); i += 3)
        control_points.push_back({(*coordinates)[i], (*coordinates)[i + 1], (*coordinates)[i + 2]});
    NurbsCurve c = nurbs_curve_new(static_cast<std::uint64_t>(*m), std::move(control_points), std::move(*weights),
                                   std::move(*knots));
    // The sampling functions index the knots and evaluate without checks of their own, so a curve
    // that fails here must not get out.
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    return c;
}

std::vector<Vec3> iges_copious_data_points(const IgesEntity& entity)
{
    if (entity.parameters.size() < 2) return {};
    const std::optional<std::int64_t> n = iges_integer_parameter(entity, 1);
    if (!n || *n <= 0) return {};
    // The interpretation flag says how the points are written; the form
    // number says it too, but cannot tell sextuples (forms 3 and 13) or the
    // pairs of forms 20, 40 and 63 from triples, so it is the fallback.
    const std::optional<std::int64_t> flag = iges_integer_parameter(entity, 0);
    // A flag of 1, 2 or 3 decides. Otherwise a form ending in 1, such as 1 or 11, means pairs, and
    // any other form means triples.
    const std::int64_t layout = flag && *flag >= 1 && *flag <= 3 ? *flag : (entity.form % 10 == 1 ? 1 : 2);
    const bool pairs = layout == 1;
    // Pairs start one place later because parameter 2 holds their common z. Pair 2 is then at 3 +
    // 2 * 2 = 7 and 8, while sextuple 2 starts at 2 + 6 * 2 = 14.
    const std::uint64_t start = pairs ? 3 : 2;
    const std::uint64_t stride = layout == 3 ? 6 : (pairs ? 2 : 3);
    const double common_z = pairs ? real_or_zero(entity, 2) : 0.0;
    const std::uint64_t size = entity.parameters.size();
    std::vector<Vec3> out;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(*n); ++i) {
        const std::uint64_t at = start + stride * i;
        // The stated count is only an upper limit: the loop ends with the parameters, however
        // large the count is, and no room is reserved from it. Stopping here also keeps stride * i
        // from growing far enough to overflow.
        if (at >= size) break;
        const std::optional<double> x = iges_real_parameter(entity, at);
        const std::optional<double> y = iges_real_parameter(entity, at + 1);
        // This also drops a last point cut off after its x. A missing z does not drop a point; it
        // reads as 0.
        if (!x || !y) continue;
        out.push_back({*x, *y, pairs ? common_z : real_or_zero(entity, at + 2)});
    }
    return out;
}

}  // namespace morvalden
