#include "brep_model/trimmed_brep/edge_surface_queries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/analytic_angle_cache.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_inversion.h"
#include "core/nurbs/surface_normal.h"
#include "core/nurbs/surface_tangents.h"

namespace morvalden {
namespace {

constexpr int kNewtonSteps = 12;

bool same_bits(Vec2 a, Vec2 b) noexcept
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

bool is_analytic(const Surface& s) noexcept
{
    return s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>() ||
           s.as<Surface::Torus>();
}

// The heights along an extrusion's direction between which its profile's
// points lie (the control points' of a NURBS profile with positive weights,
// whose curve stays in their hull; a whole conic's), with a bound on the
// size of its points. None for other profiles and records the bound cannot trust.
std::optional<GuessSearchMemo::Heights> extrusion_heights(const Surface::Extrusion& e)
{
    const double len_squared = length_squared(e.direction);
    if (!(len_squared > 1e-30) || !std::isfinite(len_squared)) return std::nullopt;
    const double len = std::sqrt(len_squared);
    GuessSearchMemo::Heights out{e.direction / len, 0.0, 0.0, len, len};
    const Curve& profile = *innermost_curve(e.profile).curve;
    if (const auto* n = profile.as<Curve::Nurbs>()) {
        if (!nurbs_curve_is_valid(*n)) return std::nullopt;
        out.low = out.high = dot(n->control_points.front(), out.axis);
        double farthest = 0.0;
        for (std::size_t i = 0; i < n->control_points.size(); ++i) {
            if (!(n->weights[i] > 0.0)) return std::nullopt;
            const double h = dot(n->control_points[i], out.axis);
            out.low = std::min(out.low, h);
            out.high = std::max(out.high, h);
            farthest = std::max(farthest, length(n->control_points[i]));
        }
        out.size += farthest;
    } else if (profile.as<Curve::Circle>() || profile.as<Curve::Ellipse>()) {
        const auto* c = profile.as<Curve::Circle>();
        const auto* el = profile.as<Curve::Ellipse>();
        const Frame& f = c ? c->frame : el->frame;
        const double r1 = c ? c->radius : el->radius1, r2 = c ? c->radius : el->radius2;
        const double h = dot(f.origin, out.axis);
        const double r = std::hypot(r1 * dot(f.x_axis, out.axis), r2 * dot(f.y_axis, out.axis));
        out.low = h - r;
        out.high = h + r;
        out.size += length(f.origin) + std::fabs(r1) * length(f.x_axis) + std::fabs(r2) * length(f.y_axis);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(out.low) || !std::isfinite(out.high) || !std::isfinite(out.size)) return std::nullopt;
    return out;
}

// Whether no surface point the steps can reach (v in [v0, v1]) lies within
// d of p, nor within the distance at which they stop: a target past an
// extrusion's end (an edge running beyond the ruling length the record gives
// the face) is found by the general inversion alone, which reads no answer
// of the steps.
bool steps_cannot_land(const Surface& s, Vec3 p, double d, double v0, double v1, GuessSearchMemo& memo)
{
    const auto* e = s.as<Surface::Extrusion>();
    if (!e) return false;
    if (!memo.extrusion_heights) memo.extrusion_heights = extrusion_heights(*e);
    if (!*memo.extrusion_heights) return false;
    const GuessSearchMemo::Heights& span = **memo.extrusion_heights;
    const double low = span.low + std::min(v0 * span.length, v1 * span.length);
    const double high = span.high + std::max(v0 * span.length, v1 * span.length);
    const double from_origin = length(p);
    const double h = dot(p, span.axis);
    // The steps stop within (|p| + 1) 1e-6 at most; the rest allows for the
    // rounding of the surface points and of these products, with room to spare.
    const double reach = std::max(d, (from_origin + 1.0) * 1e-6);
    const double slack = reach + (from_origin + span.size * (1.0 + std::fabs(v0) + std::fabs(v1)) + 1.0) * 1e-9;
    return h - high > slack || low - h > slack;
}

std::optional<SurfacePlace> newton_from_guess(const Surface& s, Vec3 p, Vec2 guess, double d, GuessSearchMemo& memo)
{
    if (!memo.domain) memo.domain = surface_domain(s);
    const SurfaceDomain dom = *memo.domain;
    if (std::isnan(dom.u0) || std::isnan(dom.u1) || std::isnan(dom.v0) || std::isnan(dom.v1)) {
        fail("surface parameters near guess: the surface's domain has a NaN bound");
    }
    const Vec2 lo{std::min(dom.u0, dom.u1), std::min(dom.v0, dom.v1)};
    const Vec2 hi{std::max(dom.u0, dom.u1), std::max(dom.v0, dom.v1)};
    const double hu = (hi.x - lo.x) * 1e-5 + 1e-9, hv = (hi.y - lo.y) * 1e-5 + 1e-9;
    Vec2 x{clamp_value(guess.x, lo.x, hi.x), clamp_value(guess.y, lo.y, hi.y)};
    if (!memo.corner) memo.corner = evaluate_surface_point(s, lo.x, lo.y);
    const double stop = (std::min(length(p), distance(p, *memo.corner)) + 1.0) * 1e-6;
    const NewtonRectangle box{lo, hi, {hu, hv}};
    memo.box = box;
    memo.first_step.reset();
    if (steps_cannot_land(s, p, d, lo.y, hi.y, memo)) return std::nullopt;
    if (const auto* n = s.as<Surface::Nurbs>(); n && !memo.knots) memo.knots.emplace(*n);
    NurbsStepKnots* const knots = memo.knots ? &*memo.knots : nullptr;

    for (int i = 0; i < kNewtonSteps; ++i) {
        const bool kept = memo.last_step && same_bits(memo.last_step->x, x);
        if (!kept) memo.last_step = GuessSearchMemo::Step{x, surface_point_and_tangents(s, nullptr, box, x, knots)};
        if (i == 0) memo.first_step = memo.last_step;
        const SurfacePointTangents at = memo.last_step->at;
        const Vec3 r = at.point - p;
        if (length(r) <= stop) return SurfacePlace{x, at.point};
        const Vec3 su = at.su, sv = at.sv;
        const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
        const NewtonDamping damp = newton_damping(a, c, hu, hv);
        const double det = (a + damp.u) * (c + damp.v) - b * b;
        if (!(std::fabs(det) >= 1e-20)) break;
        const double ru = dot(su, r), rv = dot(sv, r);
        const Vec2 delta{-((c + damp.v) * ru - b * rv) / det, -((a + damp.u) * rv - b * ru) / det};
        x = {clamp_value(x.x + delta.x, lo.x, hi.x), clamp_value(x.y + delta.y, lo.y, hi.y)};
        if (std::fabs(delta.x) <= (hi.x - lo.x) * 1e-9 && std::fabs(delta.y) <= (hi.y - lo.y) * 1e-9) break;
    }
    // The point where the steps stop, with its tangents (the same point bits
    // as evaluate_surface_point): the next search from this answer starts there.
    if (!(memo.last_step && same_bits(memo.last_step->x, x))) {
        memo.last_step = GuessSearchMemo::Step{x, surface_point_and_tangents(s, nullptr, box, x, knots)};
    }
    const Vec3 q = memo.last_step->at.point;
    if (distance(q, p) <= d) return SurfacePlace{x, q};
    return std::nullopt;
}

// The general search takes over from the Newton steps of this guess where
// they missed: it starts where they did, in the same rectangle.
void tell_first_step(SurfaceInverter& invert, const std::optional<Vec2>& guess, const GuessSearchMemo* memo) noexcept
{
    if (guess && memo && memo->first_step) invert.know_tangents(memo->box, memo->first_step->x, memo->first_step->at);
}

// surface_parameters_of_point, through a pooled inverter when there is a pool.
// The pool lends an analytic surface a fresh inverter of its own, which keeps
// nothing: one made here answers the same without the loan.
Vec2 general_inversion(const Surface& s, Vec3 p, std::optional<Vec2> guess, SurfaceInverterPool* inverters,
                       const GuessSearchMemo* memo)
{
    if (!inverters || is_analytic(s)) {
        SurfaceInverter invert(s);
        tell_first_step(invert, guess, memo);
        return invert(p, guess);
    }
    SurfaceInverterPool::Loan loan = inverters->borrow(s);
    tell_first_step(*loan, guess, memo);
    return loan(p, guess);
}

// The same with the surface point at the answer.
SurfacePlace general_place(const Surface& s, Vec3 p, std::optional<Vec2> guess, SurfaceInverterPool* inverters,
                           const GuessSearchMemo* memo)
{
    const SurfaceInverter::Answer a = [&] {
        if (!inverters || is_analytic(s)) {
            SurfaceInverter invert(s);
            tell_first_step(invert, guess, memo);
            return invert.answer(p, guess);
        }
        SurfaceInverterPool::Loan loan = inverters->borrow(s);
        tell_first_step(*loan, guess, memo);
        return (*loan).answer(p, guess);
    }();
    return {a.uv, a.point ? *a.point : evaluate_surface_point(s, a.uv.x, a.uv.y)};
}

std::optional<Vec3> unit_or_none(Vec3 n) noexcept
{
    const double len = length(n);
    if (!(len > 1e-30)) return std::nullopt;
    return n / len;
}

std::optional<Vec3> nurbs_unit_normal(const std::optional<std::pair<Vec3, Vec3>>& derivatives)
{
    if (!derivatives) return std::nullopt;
    return nurbs_unit_normal(derivatives->first, derivatives->second);
}

// The homogeneous point and derivatives of nurbs_surface_point_and_derivatives
// (s, u, v), the same bits, from one pass over the patch at (u, v) where the
// degrees allow: the plain pass spends more on its calls and lists than on
// its blends. None where the pass cannot take the surface.
std::optional<NetPointAndDerivatives> patch_derivatives(const NurbsSurface& s, double u, double v)
{
    const auto domain = nurbs_surface_ordered_domain(s);
    if (!domain) return std::nullopt;
    const auto [u0, u1, v0, v1] = *domain;
    u = clamp_value(u, u0, u1);
    v = clamp_value(v, v0, v1);
    const std::uint64_t p = s.degree_u, q = s.degree_v;
    const std::uint64_t ku = find_knot_span(s.count_u - 1, p, s.knots_u, u);
    const std::uint64_t kv = find_knot_span(s.count_v - 1, q, s.knots_v, v);
    const std::uint64_t first = (ku - p) * s.count_v + (kv - q);
    NetPointAndDerivatives at;
    if (!de_boor_patch_with_net_derivatives(
            {&s.control_points[first], &s.weights[first], s.count_v, p, q, ku, kv, s.knots_u, s.knots_v, u, v}, at)) {
        return std::nullopt;
    }
    return at;
}

std::optional<Vec3> unit_normal_of(const NetPointAndDerivatives& at)
{
    return nurbs_unit_normal(nurbs_derivatives_from_homogeneous(at.point, at.du, at.dv));
}

// point: the surface point at the place looked at.
bool on_revolution_axis(const Surface::Revolution& r, Vec3 point)
{
    const double len = length(r.axis_direction);
    if (len <= 1e-30) return true;
    const Vec3 axis = r.axis_direction / len;
    const Vec3 w = point - r.axis_origin;
    return length(w - dot(w, axis) * axis) <= (length(w) + 1.0) * 1e-9;
}

// The nearest partner sample, walking from the cursor to strictly nearer neighbours.
std::size_t nearest_partner(const std::vector<PartnerSample>& samples, std::size_t start, Vec3 p)
{
    std::size_t j = std::min(start, samples.size() - 1);
    const auto d = [&](std::size_t k) { return distance_squared(samples[k].point, p); };
    for (;;) {
        if (j + 1 < samples.size() && d(j + 1) < d(j)) {
            ++j;
        } else if (j > 0 && d(j - 1) < d(j)) {
            --j;
        } else {
            return j;
        }
    }
}

// Whether (u, v) lies on the apex of the cone, where it has no normal.
bool at_cone_apex(const Surface::Cone& cone, double tan_angle, double v) noexcept
{
    return std::fabs(v * tan_angle + cone.radius) <= (std::fabs(cone.radius) + 1.0) * 1e-9;
}

bool at_cone_apex(const Surface::Cone& cone, double v) noexcept
{
    return at_cone_apex(cone, std::tan(cone.semi_angle), v);
}

}  // namespace

Vec2 surface_parameters_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d)
{
    GuessSearchMemo memo;
    return surface_parameters_near_guess(s, p, guess, d, memo);
}

Vec2 surface_parameters_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d,
                                   GuessSearchMemo& memo, SurfaceInverterPool* inverters)
{
    if (guess && !is_analytic(s)) {
        if (const auto found = newton_from_guess(s, p, *guess, d, memo)) return found->uv;
        return general_inversion(s, p, guess, inverters, &memo);
    }
    return general_inversion(s, p, guess, inverters, nullptr);
}

SurfacePlace surface_place_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d,
                                      GuessSearchMemo& memo, SurfaceInverterPool* inverters)
{
    if (guess && !is_analytic(s)) {
        if (const auto found = newton_from_guess(s, p, *guess, d, memo)) return *found;
        return general_place(s, p, guess, inverters, &memo);
    }
    return general_place(s, p, guess, inverters, nullptr);
}

std::optional<Vec3> surface_unit_normal(const Surface& s, double u, double v)
{
    if (const auto* cone = s.as<Surface::Cone>()) {
        if (at_cone_apex(*cone, v)) return std::nullopt;
    } else if (const auto* nurbs = s.as<Surface::Nurbs>()) {
        if (const auto at = patch_derivatives(*nurbs, u, v)) return unit_normal_of(*at);
        return nurbs_unit_normal(nurbs_surface_derivatives(*nurbs, u, v));
    } else if (const auto* revolution = s.as<Surface::Revolution>()) {
        if (on_revolution_axis(*revolution, evaluate_surface_point(s, u, v))) return std::nullopt;
    }
    return unit_or_none(evaluate_surface_normal(s, u, v));
}

SurfacePointNormal surface_point_and_unit_normal(const Surface& s, double u, double v)
{
    if (const auto* nurbs = s.as<Surface::Nurbs>()) {
        if (const auto at = patch_derivatives(*nurbs, u, v)) return {dehomogenize(at->point), unit_normal_of(*at)};
        const NurbsPointAndDerivatives at = nurbs_surface_point_and_derivatives(*nurbs, u, v);
        return {at.point, nurbs_unit_normal(at.derivatives)};
    }
    if (const auto* cone = s.as<Surface::Cone>()) {
        // The point and the apex test share the tangent of the semi-angle.
        const double tan_angle = std::tan(cone->semi_angle);
        const AnalyticPointNormal at = cone_point_and_normal(*cone, tan_angle, u, v);
        if (at_cone_apex(*cone, tan_angle, v)) return {at.point, std::nullopt};
        return {at.point, unit_or_none(at.normal)};
    }
    if (AnalyticAngleCache::serves(s)) {
        // The point and the normal share the sines and cosines of the angles.
        const AnalyticPointNormal at = analytic_point_and_normal(s, u, v);
        return {at.point, unit_or_none(at.normal)};
    }
    const Vec3 point = evaluate_surface_point(s, u, v);
    if (const auto* revolution = s.as<Surface::Revolution>()) {
        if (on_revolution_axis(*revolution, point)) return {point, std::nullopt};
        return {point, unit_or_none(evaluate_surface_normal(s, u, v))};
    }
    return {point, surface_unit_normal(s, u, v)};
}

std::vector<Vec2> project_polyline_to_surface(const Surface& s, std::span<const Vec3> points, double tol,
                                              std::optional<Vec2>& hint)
{
    SurfaceInverter invert(s);
    return project_polyline_to_surface(invert, s, points, tol, hint);
}

bool KnownInversion::asks(Vec3 p, const std::optional<Vec2>& h) const noexcept
{
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    if (!same(target.x, p.x) || !same(target.y, p.y) || !same(target.z, p.z)) return false;
    if (hint.has_value() != h.has_value()) return false;
    return !hint || same_bits(*hint, *h);
}

std::vector<Vec2> project_polyline_to_surface(SurfaceInverter& invert, const Surface& s, std::span<const Vec3> points,
                                              double tol, std::optional<Vec2>& hint, std::vector<std::optional<Vec3>>* at,
                                              std::span<const KnownInversion> known)
{
    std::vector<Vec2> uv;
    uv.reserve(points.size());
    if (at) at->assign(points.size(), std::nullopt);
    // The point at an answer, from the search where it evaluated it there.
    const auto point_of = [&](const SurfaceInverter::Answer& a) {
        return a.point ? *a.point : evaluate_surface_point(s, a.uv.x, a.uv.y);
    };
    for (const Vec3& p : points) {
        const std::size_t i = uv.size();
        const SurfaceInverter::Answer found = i < known.size() && known[i].asks(p, hint)
                                                  ? SurfaceInverter::Answer{known[i].uv, known[i].point}
                                                  : invert.answer(p, hint);
        Vec2 x = found.uv;
        if (uv.size() >= 2) {
            Vec3 q = point_of(found);
            const double miss = distance(q, p);
            if (!(miss <= tol * 0.001)) {
                const Vec2 guess = 2.0 * uv.back() - uv[uv.size() - 2];
                const SurfaceInverter::Answer retried = invert.answer(p, guess);
                const Vec2 other = retried.uv;
                // The same (u, v) has the same point, which misses as far.
                if (!same_bits(other, x)) {
                    const Vec3 other_q = point_of(retried);
                    if (miss > 2.0 * distance(other_q, p)) {
                        x = other;
                        q = other_q;
                    }
                }
            }
            if (at) (*at)[uv.size()] = q;
        } else if (at && found.point) {
            // Not tested, but its point came with the answer.
            (*at)[uv.size()] = *found.point;
        }
        uv.push_back(x);
        hint = x;
    }
    return uv;
}

std::vector<EdgeFootprint> face_normals_at_edge_point(EdgeFootprintContext& context, Vec3 p, Vec2 uv)
{
    std::vector<EdgeFootprint> out(edge_footprint_count(context));
    face_normals_at_edge_point(context, p, uv, out);
    return out;
}

std::size_t edge_footprint_count(const EdgeFootprintContext& context) noexcept
{
    return std::min(context.surfaces.size(), context.hints.size());
}

void face_normals_at_edge_point(EdgeFootprintContext& context, Vec3 p, Vec2 uv, std::span<EdgeFootprint> out,
                                const EdgeFootprint* own)
{
    const std::size_t m = std::min(edge_footprint_count(context), out.size());
    for (std::size_t i = 0; i < m; ++i) {
        out[i] = EdgeFootprint{};
        const Surface& s = *context.surfaces[i];
        if (s.as<Surface::Plane>()) continue;
        if (i == 0) {
            if (own) {
                out[i] = *own;
            } else if (const auto n = surface_unit_normal(s, uv.x, uv.y)) {
                out[i] = {true, uv, *n};
            }
            continue;
        }
        const std::vector<PartnerSample>* partners = i < context.partners.size() ? context.partners[i] : nullptr;
        if (partners) {
            // An empty partner list has no sample to offer.
            if (partners->empty()) continue;
            if (context.cursors.size() <= i) context.cursors.resize(i + 1, 0);
            const std::size_t j = nearest_partner(*partners, context.cursors[i], p);
            context.cursors[i] = j;
            if (distance((*partners)[j].point, p) <= context.reach) out[i] = (*partners)[j].footprint;
            continue;
        }
        if (context.searches.size() < context.surfaces.size()) context.searches.resize(context.surfaces.size());
        const SurfacePlace place =
            surface_place_near_guess(s, p, context.hints[i], context.reach, context.searches[i], context.inverters);
        const Vec2 x = place.uv;
        context.hints[i] = x;
        if (distance(place.point, p) > context.reach) continue;
        if (const auto n = surface_unit_normal(s, x.x, x.y)) out[i] = {true, x, *n};
    }
}

}  // namespace morvalden
