#include "brep_model/trimmed_brep/polyline_coedge_sampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "parameter_space/unwrap_uv_polyline.h"
#include "brep_model/trimmed_brep/edge_polyline_refinement.h"
#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/segment_refinement.h"
#include "brep_model/trimmed_brep/surface_poles.h"
#include "parameter_space/uv_surface.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/nurbs/surface_inversion.h"
#include "core/scratch_buffer.h"

namespace morvalden {
namespace {

// The points in the order asked for: themselves, or reversed into `store`.
// Most polylines are read as they stand, and a copy of those would only be
// dropped again.
std::span<const Vec3> in_coedge_order(std::span<const Vec3> p, bool reversed, std::vector<Vec3>& store)
{
    if (!reversed) return p;
    store.assign(p.rbegin(), p.rend());
    return store;
}

// The projection of the polyline onto the i-th surface of the edge, in the
// polyline's own order, started from the (u, v) recorded for its first vertex,
// with its deviation record on that surface.
std::shared_ptr<const EdgeProjection> project_edge(const CoedgeSource& r, const PolylineCoedge& k, std::size_t i,
                                                   double reach)
{
    const SurfaceRef& ref = r.surface_at(i);
    const Surface& s = *ref.surface;
    std::optional<Vec2> hint = r.cache->lookup_vertex_uv(ref.index, k.polyline.front());
    std::vector<std::optional<Vec2>> uv;
    uv.reserve(k.polyline.size());
    GuessSearchMemo memo;
    for (const Vec3& p : k.polyline) {
        hint = surface_parameters_near_guess(s, p, hint, reach, memo, &r.cache->inverters());
        uv.push_back(hint);
    }
    r.cache->record_vertex_uv(ref.index, k.polyline.front(), *uv.front());
    r.cache->record_vertex_uv(ref.index, k.polyline.back(), *uv.back());
    return std::make_shared<const EdgeProjection>(
        edge_projection_deviations(k.polyline, s, std::move(uv), k.first_tolerance, r.edge_tol));
}

// Cached per (edge, own surface) the first time the polyline is projected onto its face.
void record_own_projection(const CoedgeSource& r, const PolylineCoedge& k, const std::vector<Vec2>& uv)
{
    if (!r.edge || r.cache->has_edge_projection({*r.edge, r.own.index})) return;
    std::vector<std::optional<Vec2>> in_polyline_order(uv.begin(), uv.end());
    if (r.reversed) std::reverse(in_polyline_order.begin(), in_polyline_order.end());
    r.cache->record_vertex_uv(r.own.index, k.polyline.front(), *in_polyline_order.front());
    r.cache->record_vertex_uv(r.own.index, k.polyline.back(), *in_polyline_order.back());
    r.cache->store_edge_projection({*r.edge, r.own.index},
                                   std::make_shared<const EdgeProjection>(edge_projection_deviations(
                                       k.polyline, *r.own.surface, std::move(in_polyline_order), k.first_tolerance,
                                       r.edge_tol)));
}

// The polyline refined against the edge curve, or none when it stays as given;
// with the first question its check put about each point on the own surface.
std::optional<std::vector<Vec3>> refined_polyline(const CoedgeSource& r, const PolylineCoedge& k, double tol,
                                                  std::vector<KnownInversion>& own_answers)
{
    const std::size_t n = k.polyline.size();
    const double reach = 2.0 * k.first_tolerance + 2.0 * r.edge_tol;
    // For this call only: on the stack for most polylines.
    ScratchBuffer<double, 256> dev(n - 1);
    std::fill(dev.span().begin(), dev.span().end(), 0.0);
    EdgeSurfaces surfaces;
    surfaces.inverters = &r.cache->inverters();
    surfaces.surfaces.reserve(r.surface_count());
    surfaces.hints.reserve(r.surface_count());
    for (std::size_t i = 0; i < r.surface_count(); ++i) {
        std::shared_ptr<const EdgeProjection> record;
        if (r.edge) record = r.cache->find_edge_projection({*r.edge, r.surface_at(i).index});
        if (!record) {
            record = project_edge(r, k, i, reach);
            if (r.edge) r.cache->store_edge_projection({*r.edge, r.surface_at(i).index}, record);
        }
        for (std::size_t j = 0; j < record->deviations.size() && j < dev.size(); ++j) {
            dev[j] = std::max(dev[j], record->deviations[j]);
        }
        surfaces.surfaces.push_back(r.surface_at(i).surface);
        const auto first = std::find_if(record->uv.begin(), record->uv.end(), [](const auto& uv) { return uv.has_value(); });
        surfaces.hints.push_back(first != record->uv.end() ? *first : std::nullopt);
    }
    if (!(tol > 0.0)) return std::nullopt;
    return refine_edge_polyline(*k.edge_curve, k.polyline, dev.span(), surfaces, tol, r.edge_tol, k.marked,
                                k.curve_parameters, &own_answers);
}

bool all_finite(const std::vector<Vec2>& uv) noexcept
{
    return std::all_of(uv.begin(), uv.end(), [](Vec2 q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

bool same_bits(Vec2 a, Vec2 b) noexcept
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

bool closed_by_sampling(const Surface& s) noexcept
{
    return s.as<Surface::Nurbs>() || s.as<Surface::Revolution>() || s.as<Surface::Extrusion>() || s.as<Surface::Sum>();
}

// The fractions of a closed edge's length at which the two directions are
// told apart; the middle is left out, both directions meet there.
constexpr std::array<double, 6> kDirectionFractions{0.125, 0.25, 0.375, 0.625, 0.75, 0.875};

// The points of p at the given fractions of its length (ascending), none for
// a polyline of no finite positive length.
std::optional<std::array<Vec3, kDirectionFractions.size()>> points_at_fractions(std::span<const Vec3> p)
{
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) length += distance(p[i], p[i + 1]);
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    std::array<Vec3, kDirectionFractions.size()> out{};
    std::size_t i = 0;
    double before = 0.0;  // the length of p up to p[i]
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double target = kDirectionFractions[k] * length;
        double step = distance(p[i], p[i + 1]);
        while (i + 2 < p.size() && before + step < target) {
            before += step;
            ++i;
            step = distance(p[i], p[i + 1]);
        }
        const double f = step > 0.0 ? std::clamp((target - before) / step, 0.0, 1.0) : 0.0;
        out[k] = p[i] + f * (p[i + 1] - p[i]);
    }
    return out;
}

// Whether the points run along the coedge (true) or against it (false), read
// from their interior: the ends of a closed edge cannot tell. Each direction
// pairs the points at fractions of the stored points' length with those at
// the same or the mirrored fractions of the coedge's polyline, and one must
// fit clearly better than the other: both follow one curve from one vertex,
// so the right pairing misses by the two samplings' unevenness only, while
// the wrong one misses by how far the curve lies from its own mirror image.
// None where neither fits clearly (too few points, a curve that runs back
// over itself).
std::optional<bool> runs_along_coedge(std::span<const Vec3> points, std::span<const Vec3> polyline, bool reversed)
{
    if (points.size() < 3 || polyline.size() < 3) return std::nullopt;
    const auto stored = points_at_fractions(points);
    const auto own = points_at_fractions(polyline);
    if (!stored || !own) return std::nullopt;
    const std::size_t last = kDirectionFractions.size() - 1;
    double along = 0.0, against = 0.0;
    for (std::size_t k = 0; k <= last; ++k) {
        // The polyline runs in the edge's direction: mirrored for a reversed coedge.
        const Vec3 same = (*own)[reversed ? last - k : k];
        const Vec3 mirrored = (*own)[reversed ? k : last - k];
        along = std::max(along, distance((*stored)[k], same));
        against = std::max(against, distance((*stored)[k], mirrored));
    }
    if (4.0 * along < against) return true;
    if (4.0 * against < along) return false;
    return std::nullopt;
}

}  // namespace

std::vector<TrimSample> sample_polyline_coedge(const CoedgeSource& r, std::optional<Vec2>& previous_end, double tol)
{
    const PolylineCoedge& k = std::get<PolylineCoedge>(r.kind);
    if (k.polyline.size() < 2) return {};
    if (!(k.first_tolerance > 0.0)) k.first_tolerance = tol;
    const std::optional<Vec2> reference = previous_end;
    const Surface& s = *r.own.surface;

    // One inverter for both projections, told the closedness sampled once for
    // the surface when its trim loops were built.
    const std::pair<bool, bool> closed = closed_by_sampling(s) ? r.own.closed : std::pair{false, false};
    SurfaceInverterPool::Loan invert = r.cache->inverters().borrow(s, closed);
    std::vector<Vec3> reversed_points;
    std::span<const Vec3> q;
    // The surface points the projection evaluated at its answers.
    std::vector<std::optional<Vec3>> projected_points;
    std::vector<Vec2> uv;
    // The projection of the given polyline feeds the edge's record on this
    // surface; once that is stored (by an earlier use of the edge, or when
    // there is no edge to store it under) a refined polyline replaces the
    // given one before anything reads its projection, so the refinement goes
    // first and the given polyline is projected only where it stays.
    std::optional<std::vector<Vec3>> finer;
    // The refinement's check inverts each new point on this surface, each
    // from the previous one's answer as the projection below does: where the
    // projection asks the same question (its chain of hints met the check's),
    // it takes that answer.
    std::vector<KnownInversion> own_answers;
    const bool own_recorded = !r.edge || r.cache->has_edge_projection({*r.edge, r.own.index});
    if (k.edge_curve && own_recorded) finer = refined_polyline(r, k, tol, own_answers);
    if (!finer) {
        q = in_coedge_order(k.polyline, r.reversed, reversed_points);
        uv = project_polyline_to_surface(*invert, s, q, tol, previous_end, &projected_points);
        record_own_projection(r, k, uv);
        if (k.edge_curve && !own_recorded) {
            finer = refined_polyline(r, k, tol, own_answers);
            if (finer) previous_end = reference;
        }
    }
    if (finer) {
        q = in_coedge_order(*finer, r.reversed, reversed_points);
        // Walked the other way, the chains of hints run apart from the start.
        if (r.reversed) own_answers.clear();
        uv = project_polyline_to_surface(*invert, s, q, tol, previous_end, &projected_points, own_answers);
    }
    // The projection's own answers, for this call only: on the stack for most traces.
    ScratchBuffer<Vec2, 256> projected(uv.size());
    std::copy(uv.begin(), uv.end(), projected.data());

    // A point without a finite (u, v) (an infinite or NaN coordinate, or a
    // surface giving NaN) cannot be placed: every chord test fails on NaN and
    // each segment beside it would be bisected to the full depth.
    if (!all_finite(uv)) {
        previous_end = reference;
        return {};
    }
    snap_uv_points_on_poles(s, r.own.poles, uv);
    const SurfaceDomain d = surface_domain(s);
    const double period_u = std::fabs(d.u1 - d.u0), period_v = std::fabs(d.v1 - d.v0);
    unwrap_uv_polyline_across_periods(uv, reference, closed.first, closed.second, &previous_end, period_u, period_v);
    // The shift above keeps the previous end on the last point, except where
    // the pole snap moved that point: the next coedge must start from where
    // this one really ends.
    previous_end = uv.back();

    // A NURBS surface's points along the trace, its record checked once.
    std::optional<NurbsSurfacePoints> nurbs_points;
    if (const auto* nurbs = s.as<Surface::Nurbs>()) nurbs_points.emplace(*nurbs);
    // The point of the i-th sample: the projection's own where the pole snap,
    // the unwrapping and the wrap into the domain left its (u, v) as it was.
    const auto at = [&](std::size_t i) {
        const Vec2 w = wrap_uv_into_surface_domain(s, closed.first, closed.second, uv[i].x, uv[i].y);
        if (projected_points[i] && same_bits(w, projected[i])) return *projected_points[i];
        return nurbs_points ? nurbs_points->point(w.x, w.y) : evaluate_surface_point(s, w.x, w.y);
    };
    TrimSegmentContext ctx;
    ctx.surface = &s;
    if (nurbs_points) ctx.surface_points = &*nurbs_points;
    ctx.periodic_u = closed.first;
    ctx.periodic_v = closed.second;
    ctx.edge_curve = k.edge_curve;
    // Every split point of the trace searches the same curve: it is sampled once.
    std::optional<NurbsClosestParameterSearch> curve_search;
    if (k.edge_curve) {
        if (const auto* nurbs = innermost_curve(*k.edge_curve).curve->as<Curve::Nurbs>()) curve_search.emplace(*nurbs);
    }
    if (curve_search) ctx.curve_search = &*curve_search;
    ctx.curve_tolerance = 2.0 * tol + 2.0 * r.edge_tol;
    ctx.period_u = period_u;
    ctx.period_v = period_v;
    ctx.inversion_surface = &s;
    ctx.inverters = &r.cache->inverters();
    ctx.evaluation_surface = &s;
    ctx.wrap_u = ctx.shift_u = closed.first;
    ctx.wrap_v = ctx.shift_v = closed.second;
    // Every step's ends are the surface's points at their (u, v) (at() above),
    // so on planes, cylinders, cones, tori and NURBS surfaces of equal weights
    // the steps the bend bound passes need no midpoint; a NURBS surface's is
    // that of the part of its net under the trace.
    const std::optional<StepBendBound> bend = [&] {
        const auto* nurbs = s.as<Surface::Nurbs>();
        if (!nurbs) return StepBendBound::of(s);
        Vec2 lo = uv.front(), hi = uv.front();
        for (const Vec2 w : uv) {
            lo = {std::min(lo.x, w.x), std::min(lo.y, w.y)};
            hi = {std::max(hi.x, w.x), std::max(hi.y, w.y)};
        }
        return StepBendBound::of_nurbs_region(*nurbs, lo, hi);
    }();
    if (bend) ctx.bend = &*bend;
    const double step = std::max(tol, 1e-9);

    // Each step gives at least its start; the end comes last.
    std::vector<TrimSample> out;
    out.reserve(uv.size());
    Vec3 pa = at(0);
    CurveEndParameters ends;
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        const Vec3 pb = at(i + 1);
        ends = {ends.b, std::nullopt};
        // The step the refinement would keep whole at once, as it would.
        if (bend && bend->within(uv[i].x, uv[i].y, uv[i + 1].x, uv[i + 1].y, step)) {
            out.push_back({uv[i], pa});
        } else {
            refine_trim_segment_to_edge(ctx, pa, pb, kSegmentRefinementDepth, out, uv[i].x, uv[i].y, uv[i + 1].x,
                                        uv[i + 1].y, step, ends);
        }
        pa = pb;
    }
    out.push_back({uv.back(), pa});

    if (distance(out.front().point, q.front()) <= tol) out.front().point = q.front();
    if (distance(out.back().point, q.back()) <= tol) out.back().point = q.back();
    return out;
}

std::optional<std::vector<TrimSample>> place_points_on_polyline_coedge(const CoedgeSource& r,
                                                                       std::span<const Vec3> points,
                                                                       std::optional<Vec2>& previous_end,
                                                                       double tol, double reach)
{
    const PolylineCoedge& k = std::get<PolylineCoedge>(r.kind);
    if (k.polyline.size() < 2 || points.size() < 2) return std::nullopt;
    const Vec3 a = r.reversed ? k.polyline.back() : k.polyline.front();
    const Vec3 b = r.reversed ? k.polyline.front() : k.polyline.back();
    const double forward_miss = std::max(distance(points.front(), a), distance(points.back(), b));
    const double backward_miss = std::max(distance(points.front(), b), distance(points.back(), a));
    bool along = forward_miss <= reach;
    // Ends more than twice the reach apart cannot both be within it of one
    // point, so there the ends tell the direction; nearer (a closed edge) the
    // interior must, and the ends must then agree with it.
    if (distance(a, b) > 2.0 * reach) {
        if (!along && !(backward_miss <= reach)) return std::nullopt;
    } else {
        const std::optional<bool> interior = runs_along_coedge(points, k.polyline, r.reversed);
        if (!interior || !((*interior ? forward_miss : backward_miss) <= reach)) return std::nullopt;
        along = *interior;
    }
    std::vector<Vec3> reversed_points;
    const std::span<const Vec3> q = in_coedge_order(points, !along, reversed_points);

    const Surface& s = *r.own.surface;
    const std::pair<bool, bool> closed = closed_by_sampling(s) ? r.own.closed : std::pair{false, false};
    std::vector<std::optional<Vec3>> projected_points;
    std::optional<Vec2> hint = previous_end;
    std::vector<Vec2> uv;
    {
        SurfaceInverterPool::Loan invert = r.cache->inverters().borrow(s, closed);
        uv = project_polyline_to_surface(*invert, s, q, tol, hint, &projected_points);
    }
    if (!all_finite(uv)) return std::nullopt;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const Vec3 p = projected_points[i] ? *projected_points[i] : evaluate_surface_point(s, uv[i].x, uv[i].y);
        if (!(distance(p, q[i]) <= reach)) return std::nullopt;
    }
    snap_uv_points_on_poles(s, r.own.poles, uv);
    const SurfaceDomain d = surface_domain(s);
    unwrap_uv_polyline_across_periods(uv, previous_end, closed.first, closed.second, nullptr, std::fabs(d.u1 - d.u0),
                                      std::fabs(d.v1 - d.v0));
    previous_end = uv.back();
    std::vector<TrimSample> out(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) out[i] = {uv[i], q[i]};
    return out;
}

}  // namespace morvalden
