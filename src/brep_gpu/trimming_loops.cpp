// Sampling a face's coedges into (u, v) loops (see face_loops.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "brep_gpu/face_loops.h"
#include "brep_gpu/edge_polyline_arcs.h"
#include "parameter_space/loop_distance.h"
#include "parameter_space/unwrap_uv_polyline.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "brep_model/trimmed_brep/pcurve_winding.h"
#include "brep_model/trimmed_brep/segment_refinement.h"
#include "brep_model/trimmed_brep/surface_poles.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "parameter_space/uv_surface.h"
#include "core/numeric.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_inversion.h"

namespace morvalden {
namespace {

constexpr unsigned kDepth = 8;
constexpr double kSamePoint = 1e-9;

bool finite(Vec2 p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

double length2d(Vec2 p) noexcept { return std::hypot(p.x, p.y); }

struct FaceSetup {
    const Surface& surface;
    bool closed_u = false;
    bool closed_v = false;
    double du = 0.0;  // absolute periods
    double dv = 0.0;
    double quarter_u = 0.0;  // of the domain as stored, for the winding bound
    double quarter_v = 0.0;
    bool wrap_u = false;
    bool wrap_v = false;
    double tolerance = 0.0;
    double ts = 0.0;
    CurveSearchBudget* budget = nullptr;
    std::uint64_t inversion_work = 1;  // of one point inversion on the surface
    std::optional<SurfacePoles> poles = std::nullopt;  // found when a polyline first needs them

    Vec3 wrapped_point(Vec2 p) const
    {
        const Vec2 w = wrap_uv_into_surface_domain(surface, wrap_u, wrap_v, p.x, p.y);
        return evaluate_surface_point(surface, w.x, w.y);
    }
};

struct EdgeContext {
    const Curve* curve = nullptr;
    double te = 0.0;
};

// A step of an inverted edge polyline, split where the surface strays from
// the chord; the split point is moved onto the edge's own curve when that
// stays close to the plain parameter midpoint. t0 and t1 hold the edge curve
// parameters of p0 and p1 once searched: a wild surface splits every step to
// the depth limit, and each search covers the whole curve.
void subdivide_edge_segment(const FaceSetup& f, const EdgeContext& c, Vec3 p0, Vec3 p1, unsigned depth,
                            std::vector<TrimSample>& out, Vec2 a, Vec2 b, std::optional<double>& t0,
                            std::optional<double>& t1)
{
    if (depth == 0) {
        out.push_back({a, p0});
        return;
    }
    const Vec2 m = (a + b) * 0.5;
    const Vec3 pm = f.wrapped_point(m);
    const Vec3 chord_mid = (p0 + p1) * 0.5;
    const double h = distance(p1, p0) / 2;
    std::optional<double> t_mid;
    // The curve's midpoint searches the unknown ends over the whole curve, and
    // the midpoint is then inverted onto the surface.
    const std::uint64_t searches = (t0 ? 0 : 1) + (t1 ? 0 : 1);
    if (c.curve && f.budget->take(*c.curve, searches, f.inversion_work)) {
        CurveEndParameters known{t0, t1};
        const std::optional<Vec3> r = curve_midpoint_between_points(*c.curve, p0, p1, c.te, known);
        t0 = known.a;
        t1 = known.b;
        if (r && distance(*r, chord_mid) < h) {
            Vec2 n = surface_parameters_of_point(f.surface, *r, m);
            if (finite(n)) {
                if (f.wrap_u && f.du > 0.0) n.x += f.du * std::round((m.x - n.x) / f.du);
                if (f.wrap_v && f.dv > 0.0) n.y += f.dv * std::round((m.y - n.y) / f.dv);
                const Vec3 q = f.wrapped_point(n);
                if (c.te >= distance(q, *r) && distance(q, pm) < h && length2d(n - m) < length2d(b - a)) {
                    const double d0 = point_segment_distance(pm, p0, q);
                    const double d1 = point_segment_distance(pm, q, p1);
                    const double d = std::isnan(d0) ? d1 : (std::isnan(d1) ? d0 : std::min(d0, d1));
                    if (d > f.ts) {
                        subdivide_edge_segment(f, c, p0, q, depth - 1, out, a, n, t0, t_mid);
                        subdivide_edge_segment(f, c, q, p1, depth - 1, out, n, b, t_mid, t1);
                    } else {
                        out.push_back({a, p0});
                    }
                    return;
                }
            }
        }
    }
    if (distance(pm, chord_mid) > f.ts) {
        subdivide_edge_segment(f, c, p0, pm, depth - 1, out, a, m, t0, t_mid);
        subdivide_edge_segment(f, c, pm, p1, depth - 1, out, m, b, t_mid, t1);
    } else {
        out.push_back({a, p0});
    }
}

// Points of a closed direction more than a quarter period apart get points
// in between, so that the chord test sees the surface's turn. The pcurve's
// winding is bounded before (pcurve_winds_beyond_the_pieces), so a step gets
// at most kMaxPcurvePieces pieces and the whole pcurve about as many.
std::vector<Vec2> limit_steps_on_closed_directions(const FaceSetup& f, std::vector<Vec2> uv)
{
    if (!f.closed_u && !f.closed_v) return uv;
    const double inf = std::numeric_limits<double>::infinity();
    const double lu = f.closed_u && f.du > 0.0 ? 0.25 * f.du : inf;
    const double lv = f.closed_v && f.dv > 0.0 ? 0.25 * f.dv : inf;
    std::vector<Vec2> out;
    out.reserve(uv.size());
    for (std::size_t i = 0; i < uv.size(); ++i) {
        if (i > 0) {
            const Vec2 a = uv[i - 1], b = uv[i];
            const double r = std::max(std::fabs(b.x - a.x) / lu, std::fabs(b.y - a.y) / lv);
            if (std::isfinite(r) && r > 1.0) {
                const std::uint64_t n = saturating_cast<std::uint64_t>(std::ceil(r));
                if (n <= kMaxPcurvePieces) {
                    for (std::uint64_t k = 1; k < n; ++k) {
                        const double t = static_cast<double>(k) / static_cast<double>(n);
                        out.push_back(a + t * (b - a));
                    }
                }
            }
        }
        out.push_back(uv[i]);
    }
    return out;
}

// Nothing, and the hint left alone, when the pcurve winds round the surface
// more often than the tracing can follow: the coedge is then taken as one
// without a pcurve.
std::optional<std::vector<TrimSample>> sample_pcurve_coedge(const FaceSetup& f, const Curve& pcurve,
                                                            const BrepCoedge& coedge, std::optional<Vec2>& hint)
{
    std::vector<Vec2> uv;
    for (const Vec3& p : sample_curve_points(pcurve, coedge.pcurve_t0, coedge.pcurve_t1)) uv.push_back({p.x, p.y});
    if (pcurve_winds_beyond_the_pieces(uv, {f.closed_u, f.closed_v}, f.quarter_u, f.quarter_v)) return std::nullopt;
    if (coedge.reversed) std::reverse(uv.begin(), uv.end());
    if (!uv.empty()) hint = uv.back();
    uv = limit_steps_on_closed_directions(f, std::move(uv));
    std::vector<TrimSample> out;
    if (uv.size() == 1) {
        out.push_back({uv[0], evaluate_surface_point(f.surface, uv[0].x, uv[0].y)});
        return out;
    }
    if (uv.empty()) return out;
    Vec3 p0 = evaluate_surface_point(f.surface, uv[0].x, uv[0].y);
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        const Vec3 p1 = evaluate_surface_point(f.surface, uv[i + 1].x, uv[i + 1].y);
        refine_uv_segment_on_surface(f.surface, p0, p1, kDepth, out, uv[i].x, uv[i].y, uv[i + 1].x, uv[i + 1].y,
                                     f.ts);
        p0 = p1;
    }
    out.push_back({uv.back(), p0});
    return out;
}

std::vector<TrimSample> sample_polyline_coedge(FaceSetup& f, const TrimmedBrep& brep, const BrepCoedge& coedge,
                                               const std::vector<Vec3>& polyline, std::optional<Vec2>& hint)
{
    std::vector<Vec3> points = polyline;
    if (coedge.reversed) std::reverse(points.begin(), points.end());
    if (std::optional<std::vector<Vec3>> refined = refine_edge_polyline_along_curve(brep, coedge, points, f.tolerance, *f.budget))
        points = std::move(*refined);
    const std::optional<Vec2> before = hint;
    std::vector<Vec2> uv;
    uv.reserve(points.size());
    for (const Vec3& p : points) {
        const Vec2 q = surface_parameters_of_point(f.surface, p, hint);
        if (!finite(q)) continue;
        uv.push_back(q);
        hint = q;
    }
    std::vector<TrimSample> out;
    if (uv.size() < 2) return out;
    if (!f.poles) f.poles = find_surface_poles(f.surface);
    snap_uv_points_on_poles(f.surface, *f.poles, uv);
    unwrap_uv_polyline_across_periods(uv, before, f.wrap_u, f.wrap_v, &hint, f.du, f.dv);

    EdgeContext context;
    context.curve = brep_curve_at(brep, coedge.curve);
    double own = 0.0;
    if (coedge.edge) {
        if (const auto it = brep.edge_tolerances.find(*coedge.edge); it != brep.edge_tolerances.end()) own = it->second;
    }
    context.te = 2 * f.tolerance + 2 * own;
    Vec3 p0 = f.wrapped_point(uv[0]);
    std::optional<double> t0;
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        const Vec3 p1 = f.wrapped_point(uv[i + 1]);
        std::optional<double> t1;
        subdivide_edge_segment(f, context, p0, p1, kDepth, out, uv[i], uv[i + 1], t0, t1);
        p0 = p1;
        t0 = t1;
    }
    out.push_back({uv.back(), p0});
    return out;
}

// About the evaluations of a point inversion that finds no hint good enough:
// the start grid and a few refinements, each point (p + 1)(q + 1) steps on a
// NURBS surface; the closed forms are one step.
std::uint64_t surface_inversion_work(const Surface& s)
{
    constexpr std::uint64_t kRefinements = 4 * 24 * 5;
    if (const auto* n = s.as<Surface::Nurbs>()) {
        const auto [ku, kv] = nurbs_surface_interior_knots(*n);
        const auto samples = [](std::size_t interior) { return std::clamp<std::uint64_t>(interior, 15, 1023) + 2; };
        const std::uint64_t per_point = std::min<std::uint64_t>(n->degree_u, 1u << 20) + 1;
        const std::uint64_t per_point_v = std::min<std::uint64_t>(n->degree_v, 1u << 20) + 1;
        return (samples(ku.size()) * samples(kv.size()) + kRefinements) * per_point * per_point_v;
    }
    if (s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>() ||
        s.as<Surface::Torus>())
        return 1;
    return 18 * 18 + kRefinements;
}

}  // namespace

std::optional<FaceLoops> build_loops(const TrimmedBrep& brep, const BrepFace& face, const Surface& surface,
                                     double tolerance)
{
    CurveSearchBudget budget;
    return build_loops(brep, face, surface, tolerance, budget);
}

std::optional<FaceLoops> build_loops(const TrimmedBrep& brep, const BrepFace& face, const Surface& surface,
                                     double tolerance, CurveSearchBudget& budget)
{
    FaceSetup f{surface};
    f.budget = &budget;
    f.inversion_work = surface_inversion_work(surface);
    std::tie(f.closed_u, f.closed_v) = surface_closed_uv(surface);
    const SurfaceDomain domain = surface_domain(surface);
    f.du = std::fabs(domain.u1 - domain.u0);
    f.dv = std::fabs(domain.v1 - domain.v0);
    std::tie(f.quarter_u, f.quarter_v) = surface_quarter_periods(surface);
    f.wrap_u = surface_wraps_parameters(surface) && f.closed_u;
    f.wrap_v = surface_wraps_parameters(surface) && f.closed_v;
    f.tolerance = tolerance;
    f.ts = max_first_on_nan(tolerance, 1e-9);

    std::vector<RawLoop> raw;
    LoopSetFacts facts;
    facts.reversed = face.reversed;
    for (const std::uint64_t loop_index : face.loops) {
        const BrepLoop* loop = brep_loop_at(brep, loop_index);
        if (!loop) return std::nullopt;
        RawLoop r;
        std::optional<Vec2> hint;
        for (const std::uint64_t coedge_index : loop->coedges) {
            const BrepCoedge* coedge = brep_coedge_at(brep, coedge_index);
            if (!coedge) continue;
            std::optional<std::vector<TrimSample>> traced;
            if (const Curve* pcurve = brep_pcurve_at(brep, coedge->pcurve))
                traced = sample_pcurve_coedge(f, *pcurve, *coedge, hint);
            std::vector<TrimSample> samples;
            if (traced) {
                samples = std::move(*traced);
            } else if (const std::vector<Vec3>* polyline = brep_polyline_at(brep, coedge->polyline);
                       polyline && polyline->size() >= 2) {
                samples = sample_polyline_coedge(f, brep, *coedge, *polyline, hint);
            }
            std::uint64_t start = r.points.size();
            bool first = true;
            for (const TrimSample& s : samples) {
                if (!r.points.empty() && length2d(s.uv - r.points.back()) < kSamePoint) {
                    if (first) start = r.points.size() - 1;  // shared with the previous coedge
                } else {
                    r.points.push_back(s.uv);
                }
                first = false;
            }
            if (start < r.points.size()) r.runs.push_back({start, r.points.size() - start, coedge->edge});
        }
        if (r.points.size() >= 2 && length2d(r.points.back() - r.points.front()) < kSamePoint) r.points.pop_back();
        if (!r.points.empty()) facts.any_loop_had_points = true;
        if (r.points.size() >= 3) {
            raw.push_back(std::move(r));
        } else if (!r.points.empty()) {
            facts.dropped_loop_had_points = true;
        }
    }
    return normalise_face_loops(std::move(raw), surface, facts);
}

}  // namespace morvalden
