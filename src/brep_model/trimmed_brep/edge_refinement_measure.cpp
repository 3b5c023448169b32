#include "brep_model/trimmed_brep/edge_refinement_measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "core/numeric.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/nurbs/surface_inversion.h"

namespace morvalden {
namespace {

constexpr double kFifteenDegrees = 0.2617993877991494;
constexpr double kImprovement = 0.999999;

// The length at which a surface bending across the chord sags by 4 tol;
// infinite when the bend cannot be measured. at_point, when given, is the
// surface point at `at` (evaluate_surface_point's bits), which the caller
// evaluated with the normal there.
double cross_curvature_length(const Surface& s, Vec2 at, Vec3 n0, Vec3 d, double length_of_chord, double tol,
                              SurfaceTangentMemo* memo, const Vec3* at_point)
{
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const Vec3 w = cross(n0, d);
    const double w_len = length(w);
    if (!(w_len > 1e-30)) return kNone;
    const Vec3 across = w / w_len;

    const SurfaceDomain dom = surface_domain(s);
    const double u_min = min_first_on_nan(dom.u0, dom.u1), u_max = max_first_on_nan(dom.u0, dom.u1);
    const double v_min = min_first_on_nan(dom.v0, dom.v1), v_max = max_first_on_nan(dom.v0, dom.v1);
    const double hu = (u_max - u_min) * 1e-5 + 1e-9, hv = (v_max - v_min) * 1e-5 + 1e-9;
    const double u = at.x, v = at.y;
    // A NURBS surface's record and domain are checked once for all the
    // points, with the bits of evaluate_surface_point.
    std::optional<NurbsSurfacePoints> nurbs;
    if (const auto* n = s.as<Surface::Nurbs>()) nurbs.emplace(*n);
    const auto S = [&](double a, double b) { return nurbs ? nurbs->point(a, b) : evaluate_surface_point(s, a, b); };
    const SurfaceTangentMemo::Tangents* kept = memo ? memo->find(&s, at) : nullptr;
    SurfaceTangentMemo::Tangents fresh;
    if (!kept) {
        // The point and its two neighbours along u share their v; the point
        // itself comes from the caller where it has it.
        const double us[3] = {std::min(u + hu, u_max), std::max(u - hu, u_min), u};
        Vec3 along_u[3];
        evaluate_surface_points_at_v(s, std::span(us, at_point ? 2 : 3), v, along_u);
        fresh.su = (along_u[0] - along_u[1]) / (2.0 * hu);
        fresh.sv = (S(u, std::min(v + hv, v_max)) - S(u, std::max(v - hv, v_min))) / (2.0 * hv);
        fresh.point = at_point ? *at_point : along_u[2];
        if (memo) memo->keep(&s, at, fresh);
        kept = &fresh;
    }
    const Vec3 su = kept->su;
    const Vec3 sv = kept->sv;
    const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
    const double g = a * c - b * b;
    if (!(g > 1e-30)) return kNone;

    const double du = (c * dot(su, across) - b * dot(sv, across)) / g * length_of_chord;
    const double dv = (a * dot(sv, across) - b * dot(su, across)) / g * length_of_chord;
    const double u2 = clamp_value(u + du, u_min, u_max), v2 = clamp_value(v + dv, v_min, v_max);
    const Vec3 pa = kept->point, pb = S(u2, v2);
    const double span = distance(pa, pb);
    if (!(span > 4.0 * tol)) return kNone;
    const Vec3 mid = S((u + u2) / 2.0, (v + v2) / 2.0);
    const double sag = distance(mid, (pa + pb) * 0.5);
    if (!(sag > 1e-12 * span)) return kNone;
    return std::sqrt(32.0 * tol / (8.0 * sag / (span * span)));
}

// invert: an inverter of s made without closedness, or none for a fresh one.
PointOnSurface locate(const Surface& s, Vec3 p, std::optional<Vec2> hint, double reach, SurfaceInverter* invert)
{
    const Vec2 uv = invert ? (*invert)(p, hint) : surface_parameters_of_point(s, p, hint);
    const SurfacePointNormal at = surface_point_and_unit_normal(s, uv.x, uv.y);
    return {uv, distance(at.point, p) <= reach ? std::optional<Vec3>(at.normal) : std::nullopt, at.point};
}

// The turn of the normals about a chord, the part of the ratio every chord
// gets; `measured` is clear when the ratio is 0 without it.
struct NormalTurn {
    bool measured = false;
    double len = 0.0;
    Vec3 d;
    double theta = 0.0;
    double r = 0.0;
};

// The chord and the cosine of the turn, before the angle is taken.
struct TurnCosine {
    bool measured = false;
    double len = 0.0;
    Vec3 d;
    double cosine = 0.0;
};

TurnCosine turn_cosine(Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1, double tol) noexcept
{
    TurnCosine c;
    c.len = distance(p0, p1);
    if (tol >= c.len) return c;
    c.d = (p1 - p0) / c.len;
    const Vec3 m0 = n0 - dot(n0, c.d) * c.d, m1 = n1 - dot(n1, c.d) * c.d;
    const double l0 = length(m0), l1 = length(m1);
    if (l0 < 0.5 || l1 < 0.5) return c;
    c.cosine = clamp_value(dot(m0, m1) / (l0 * l1), -1.0, 1.0);
    c.measured = true;
    return c;
}

NormalTurn turn_from_cosine(const TurnCosine& c) noexcept
{
    NormalTurn t;
    t.len = c.len;
    if (!c.measured) return t;
    t.d = c.d;
    t.theta = std::acos(c.cosine);
    t.r = t.theta / kFifteenDegrees;
    t.measured = true;
    return t;
}

NormalTurn normal_turn(Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1, double tol) noexcept
{
    return turn_from_cosine(turn_cosine(p0, p1, n0, n1, tol));
}

// Whether a turn of this cosine over a chord of length len surely keeps the
// ratio within 1, judged without its arc cosine: most chords along an edge
// turn by far less than the tolerance allows. For a cosine c of at least
// 0.98, 1 - c is exact and the angle acos(c) = 2 asin(sqrt((1 - c) / 2)) lies
// below 1.006 sqrt(2 (1 - c)); the bound takes 1.01, above any rounding of
// the arc cosine. An angle below 0.2 keeps r within 1; one within 0.001
// leaves the bend unmeasured, and one whose turn length keeps theta len
// within 0.99 of 16 tol passes the test of the turn length with room to spare.
bool turn_surely_within(const TurnCosine& c, double tol) noexcept
{
    if (!(c.cosine >= 0.98)) return false;
    const double bound = 1.01 * std::sqrt(2.0 * (1.0 - c.cosine));
    return bound <= 0.001 || bound * c.len <= 0.99 * (16.0 * tol);
}

// Whether the bend across the chord is measured: else the ratio is r.
bool bend_counts(const NormalTurn& t, std::optional<Vec2> hint, double tol) noexcept
{
    return !(tol <= 0.0 || t.theta <= 0.001 || !hint);
}

// The length the turn of the normals alone allows.
double turn_length(const NormalTurn& t, double tol) noexcept { return std::sqrt(16.0 * tol * t.len / t.theta); }

double ratio_with_bend(const Surface& s, Vec2 hint, const NormalTurn& t, Vec3 n0, double l, double tol,
                       SurfaceTangentMemo* memo, const Vec3* hint_point)
{
    const double e = cross_curvature_length(s, hint, n0, t.d, t.len, tol, memo, hint_point);
    double m = std::min(l, e);
    if (std::isnan(m)) m = l;
    if (m > 0.0 && std::isfinite(m)) return std::max(t.r, t.theta * m / (16.0 * tol));
    return t.r;
}

}  // namespace

double segment_refinement_ratio(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1,
                                double tol, SurfaceTangentMemo* memo, const Vec3* hint_point)
{
    const NormalTurn t = normal_turn(p0, p1, n0, n1, tol);
    if (!t.measured) return 0.0;
    if (!bend_counts(t, hint, tol)) return t.r;
    return ratio_with_bend(s, *hint, t, n0, turn_length(t, tol), tol, memo, hint_point);
}

double segment_refinement_ratio_above_one(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0,
                                          Vec3 n1, double tol, SurfaceTangentMemo* memo,
                                          const Vec3* hint_point)
{
    const TurnCosine c = turn_cosine(p0, p1, n0, n1, tol);
    // A turn whose ratio is surely within 1 needs no value beyond that: most
    // chords of an edge's deviation record are such, and their arc cosine
    // cost as much as the rest of the test.
    if (!c.measured || turn_surely_within(c, tol)) return 0.0;
    const NormalTurn t = turn_from_cosine(c);
    if (!bend_counts(t, hint, tol)) return t.r;
    const double l = turn_length(t, tol);
    // As in segment_ratio_exceeds_one: the bend only shortens l, so when l
    // keeps the ratio within 1 the full ratio lies within 1 too, and so does r.
    if (!(t.r > 1.0) && t.theta * l / (16.0 * tol) <= 1.0) return t.r;
    return ratio_with_bend(s, *hint, t, n0, l, tol, memo, hint_point);
}

bool segment_ratio_exceeds_one(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1,
                               double tol, SurfaceTangentMemo* memo, const Vec3* hint_point)
{
    const TurnCosine c = turn_cosine(p0, p1, n0, n1, tol);
    if (!c.measured || turn_surely_within(c, tol)) return false;
    const NormalTurn t = turn_from_cosine(c);
    if (t.r > 1.0) return true;  // the ratio is at least r
    if (!bend_counts(t, hint, tol)) return false;
    // The bend only ever shortens the length below l, and the ratio grows
    // with the length (every step rounds monotonically): when l itself keeps
    // the ratio within 1, the bend need not be measured.
    const double l = turn_length(t, tol);
    if (t.theta * l / (16.0 * tol) <= 1.0) return false;
    return ratio_with_bend(s, *hint, t, n0, l, tol, memo, hint_point) > 1.0;
}

namespace {

// The inverter to place points on the k-th surface with, borrowed on the
// first call and held in the memo: none without a pool.
SurfaceInverter* inverter_of(const EdgeSurfaces& surfaces, EdgeMeasureMemo& memo, std::size_t k)
{
    if (!surfaces.inverters) return nullptr;
    return &memo.loans.inverter(*surfaces.inverters, surfaces.surfaces.size(), k,
                                [&](std::size_t j) { return surfaces.surfaces[j]; });
}

std::optional<Vec2> hint_of(const EdgeSurfaces& surfaces, std::size_t k)
{
    return k < surfaces.hints.size() ? surfaces.hints[k] : std::nullopt;
}

// The ratio of the chord from p0 (placed at a) to p1 (placed at b) on s into
// ratio where both ends lie on the surface.
void chord_ratio_into(const Surface& s, const PointOnSurface& a, const PointOnSurface& b, Vec3 p0, Vec3 p1,
                      double tol, bool above_one_only, SurfaceTangentMemo& tangents, double& ratio)
{
    if (!a.normal || !b.normal) return;
    const double r = above_one_only
                         ? segment_refinement_ratio_above_one(s, a.uv, p0, p1, *a.normal, *b.normal, tol, &tangents,
                                                              &a.point)
                         : segment_refinement_ratio(s, a.uv, p0, p1, *a.normal, *b.normal, tol, &tangents, &a.point);
    ratio = std::max(ratio, r);
}

// The ratios of polyline_segment_ratios into ratios (one per segment, zeroed
// by the caller); with above_one_only, those of
// polyline_segment_ratios_above_one.
void segment_ratios_into(std::span<const Vec3> points, const EdgeSurfaces& surfaces, double tol, double etol,
                         bool above_one_only, std::span<double> ratios)
{
    const double reach = 2.0 * etol + 2.0 * tol;
    for (std::size_t k = 0; k < surfaces.surfaces.size(); ++k) {
        const Surface& s = *surfaces.surfaces[k];
        if (s.as<Surface::Plane>()) continue;
        if (!surfaces.memo) surfaces.memo.emplace();
        EdgeMeasureMemo& memo = *surfaces.memo;
        SurfaceInverter* invert = inverter_of(surfaces, memo, k);
        PointOnSurface previous = locate(s, points[0], hint_of(surfaces, k), reach, invert);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const PointOnSurface next = locate(s, points[i + 1], previous.uv, reach, invert);
            chord_ratio_into(s, previous, next, points[i], points[i + 1], tol, above_one_only, memo.tangents,
                             ratios[i]);
            previous = next;
        }
    }
}

// Where a segment of a refinement at some depth starts on the surfaces.
enum class Start {
    placed,      // in the memo's starts at the depth: the parent's start, or the first segment's
    parents_mid  // at the parent's midpoint, still to be placed from the surface's hint
};

// refine_edge_parameter_interval with the memo made; the starts of the
// memo's rows are those of the segments from pa at each depth. Every point
// is placed from the hint segment_ratios_into would place it from, measuring
// the halves: the start from the surface's hint, each next point from the
// one before.
void refine_interval(const EdgeCurveContext& curve, Vec3 pa, Vec3 pb, double ta, double tb,
                     const EdgeSurfaces& surfaces, double tol, double etol, double parent, unsigned depth,
                     Start start, EdgeMeasureMemo& memo, std::vector<Vec3>& out)
{
    if (depth > kEdgeRefinementMaxDepth) return;
    const double reach = 2.0 * etol + 2.0 * tol;
    const std::size_t n = surfaces.surfaces.size();
    const double tm = (ta + tb) / 2.0;
    const Vec3 pm = evaluate_edge_curve_at(curve, tm);
    // A half within 1 neither goes on halving nor, where the parent exceeds
    // 1 / kImprovement, stops its sibling from it: only the ratios above 1
    // need their value, and the bend across the chord is then measured only
    // where it may lift a ratio above 1.
    const bool above_one_only = parent * kImprovement > 1.0;
    double r[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < n; ++k) {
        const Surface& s = *surfaces.surfaces[k];
        if (s.as<Surface::Plane>()) continue;
        SurfaceInverter* invert = inverter_of(surfaces, memo, k);
        PointOnSurface& from = memo.starts[depth * n + k];
        if (start == Start::parents_mid) {
            // The parent placed its midpoint from its start's (u, v): where
            // that has the bits of the hint, this is the same question.
            const std::optional<Vec2> hint = hint_of(surfaces, k);
            const PointOnSurface& parents = memo.starts[(depth - 1) * n + k];
            if (hint && same_bits(hint->x, parents.uv.x) && same_bits(hint->y, parents.uv.y)) {
                from = memo.midpoints[(depth - 1) * n + k];
            } else {
                from = locate(s, pa, hint, reach, invert);
            }
        }
        PointOnSurface& mid = memo.midpoints[depth * n + k];
        mid = locate(s, pm, from.uv, reach, invert);
        const PointOnSurface end = locate(s, pb, mid.uv, reach, invert);
        chord_ratio_into(s, from, mid, pa, pm, tol, above_one_only, memo.tangents, r[0]);
        chord_ratio_into(s, mid, end, pm, pb, tol, above_one_only, memo.tangents, r[1]);
    }
    if (std::max(r[0], r[1]) >= parent * kImprovement) return;
    if (r[0] > 1.0 && depth < kEdgeRefinementMaxDepth) {
        std::copy_n(memo.starts.begin() + static_cast<std::ptrdiff_t>(depth * n), n,
                    memo.starts.begin() + static_cast<std::ptrdiff_t>((depth + 1) * n));
        refine_interval(curve, pa, pm, ta, tm, surfaces, tol, etol, r[0], depth + 1, Start::placed, memo, out);
    }
    out.push_back(pm);
    if (r[1] > 1.0 && depth < kEdgeRefinementMaxDepth) {
        refine_interval(curve, pm, pb, tm, tb, surfaces, tol, etol, r[1], depth + 1, Start::parents_mid, memo, out);
    }
}

}  // namespace

std::vector<double> polyline_segment_ratios(std::span<const Vec3> points, const EdgeSurfaces& surfaces, double tol,
                                            double etol)
{
    if (points.size() < 2) return {};
    std::vector<double> ratios(points.size() - 1, 0.0);
    segment_ratios_into(points, surfaces, tol, etol, false, ratios);
    return ratios;
}

std::vector<double> polyline_segment_ratios_above_one(std::span<const Vec3> points, const EdgeSurfaces& surfaces,
                                                      double tol, double etol)
{
    if (points.size() < 2) return {};
    std::vector<double> ratios(points.size() - 1, 0.0);
    segment_ratios_into(points, surfaces, tol, etol, true, ratios);
    return ratios;
}

EdgeProjection edge_projection_deviations(std::span<const Vec3> polyline, const Surface& s,
                                          std::vector<std::optional<Vec2>> uv, double first_tolerance, double etol)
{
    const std::size_t n = polyline.size();
    if (s.as<Surface::Plane>()) return {std::move(uv), std::vector<double>(n > 0 ? n - 1 : 0, 0.0), {}};
    const double reach = 2.0 * etol + 2.0 * first_tolerance;
    const std::size_t h = std::min(n, uv.size());
    // A chord no longer than the tolerance gets ratio 0 whatever the normals
    // at its ends: a point between two such chords needs none.
    const auto measured = [&](std::size_t i) {
        return i + 1 < h && !(first_tolerance >= distance(polyline[i], polyline[i + 1]));
    };
    const auto normal_at = [&](std::size_t i) -> std::optional<Vec3> {
        if (!uv[i]) return std::nullopt;
        if (!measured(i) && !(i > 0 && measured(i - 1))) return std::nullopt;
        const Vec2 q = *uv[i];
        const SurfacePointNormal at = surface_point_and_unit_normal(s, q.x, q.y);
        if (!(distance(at.point, polyline[i]) <= reach)) return std::nullopt;
        return at.normal;
    };
    std::vector<double> deviations(h >= 2 ? h - 1 : 0, 0.0);
    // Only a NURBS surface's normals are kept: the face meshers evaluate
    // those alike bit for bit, and cost them most.
    const bool keep = s.as<Surface::Nurbs>() != nullptr;
    std::vector<std::optional<Vec3>> normals(keep ? n : 0);
    // Each chord reads the normals at its two ends only: they are carried
    // along.
    std::optional<Vec3> start = deviations.empty() ? std::nullopt : normal_at(0);
    if (keep && !deviations.empty()) normals[0] = start;
    for (std::size_t i = 0; i < deviations.size(); ++i) {
        const std::optional<Vec3> end = normal_at(i + 1);
        if (keep) normals[i + 1] = end;
        if (start && end) {
            deviations[i] =
                segment_refinement_ratio_above_one(s, uv[i], polyline[i], polyline[i + 1], *start, *end, first_tolerance);
        }
        start = end;
    }
    return {std::move(uv), std::move(deviations), std::move(normals)};
}

void refine_edge_parameter_interval(const EdgeCurveContext& curve, Vec3 pa, Vec3 pb, double ta, double tb,
                                    const EdgeSurfaces& surfaces, double tol, double etol, double parent,
                                    unsigned depth, std::vector<Vec3>& out)
{
    if (depth > kEdgeRefinementMaxDepth) return;
    if (!surfaces.memo) surfaces.memo.emplace();
    EdgeMeasureMemo& memo = *surfaces.memo;
    const std::size_t n = surfaces.surfaces.size();
    const std::size_t rows = kEdgeRefinementMaxDepth + 1;
    if (memo.starts.size() < rows * n) {
        memo.starts.resize(rows * n);
        memo.midpoints.resize(rows * n);
    }
    const double reach = 2.0 * etol + 2.0 * tol;
    for (std::size_t k = 0; k < n; ++k) {
        const Surface& s = *surfaces.surfaces[k];
        if (s.as<Surface::Plane>()) continue;
        memo.starts[depth * n + k] = locate(s, pa, hint_of(surfaces, k), reach, inverter_of(surfaces, memo, k));
    }
    refine_interval(curve, pa, pb, ta, tb, surfaces, tol, etol, parent, depth, Start::placed, memo, out);
}

double footprint_ratio(const EdgeFootprintContext& context, const std::vector<EdgeFootprint>& fa, Vec3 a,
                       const std::vector<EdgeFootprint>& fb, Vec3 b, double tol)
{
    double best = 0.0;
    const std::size_t m = std::min({fa.size(), fb.size(), context.surfaces.size()});
    for (std::size_t i = 0; i < m; ++i) {
        if (!fa[i].has_normal || !fb[i].has_normal) continue;
        best = std::max(best, segment_refinement_ratio(*context.surfaces[i], fa[i].uv, a, b, fa[i].normal,
                                                       fb[i].normal, tol, &context.tangents));
    }
    return best;
}

bool footprint_ratio_exceeds_one(const EdgeFootprintContext& context, std::span<const EdgeFootprint> fa, Vec3 a,
                                 std::span<const EdgeFootprint> fb, Vec3 b, double tol)
{
    const std::size_t m = std::min({fa.size(), fb.size(), context.surfaces.size()});
    for (std::size_t i = 0; i < m; ++i) {
        if (!fa[i].has_normal || !fb[i].has_normal) continue;
        if (segment_ratio_exceeds_one(*context.surfaces[i], fa[i].uv, a, b, fa[i].normal, fb[i].normal, tol,
                                      &context.tangents))
            return true;
    }
    return false;
}

void refine_edge_uv_interval(const TrimSample& p, const std::vector<EdgeFootprint>& fp, const TrimSample& q,
                             const std::vector<EdgeFootprint>& fq, double parent, const Surface& s,
                             EdgeFootprintContext& context, double tol, unsigned depth, std::vector<TrimSample>& out)
{
    if (depth > kEdgeRefinementMaxDepth) return;
    const Vec2 m{(p.uv.x + q.uv.x) / 2.0, (p.uv.y + q.uv.y) / 2.0};
    const TrimSample mid{m, evaluate_surface_point(s, m.x, m.y)};
    const std::vector<EdgeFootprint> fm = face_normals_at_edge_point(context, mid.point, m);
    const double w1 = footprint_ratio(context, fp, p.point, fm, mid.point, tol);
    const double w2 = footprint_ratio(context, fm, mid.point, fq, q.point, tol);
    if (std::max(w1, w2) >= parent * kImprovement) return;
    if (w1 > 1.0) refine_edge_uv_interval(p, fp, mid, fm, w1, s, context, tol, depth + 1, out);
    out.push_back(mid);
    if (w2 > 1.0) refine_edge_uv_interval(mid, fm, q, fq, w2, s, context, tol, depth + 1, out);
}

}  // namespace morvalden
