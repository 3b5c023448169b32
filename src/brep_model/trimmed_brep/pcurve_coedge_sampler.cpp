#include "brep_model/trimmed_brep/pcurve_coedge_sampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <utility>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/pcurve_winding.h"
#include "brep_model/trimmed_brep/segment_refinement.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/vector_room.h"

namespace morvalden {
namespace {

// Halves of a piece that turn by more than a quarter radian: the piece itself
// turns by about twice that, more than the half radian a segment may turn.
constexpr double kCosQuarterRadian = 0.9689124217106447;

// The own surface's unit normal at a sample, when it was taken with the point.
struct OwnNormal {
    bool known = false;
    std::optional<Vec3> normal;
};

// Halves shorter than a hundredth of the tolerance are left alone: beside a
// pole the points are rounding noise, which turns every way.
bool turns_too_much(Vec3 a, Vec3 m, Vec3 b, double tol) noexcept
{
    const Vec3 first = m - a, second = b - m;
    const double la = length(first), lb = length(second);
    return la > 0.01 * tol && lb > 0.01 * tol && la * lb * kCosQuarterRadian > dot(first, second);
}

bool same_bits(Vec2 a, Vec2 b) noexcept
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

// Inlined: the chord tests run it twice for every piece.
[[gnu::always_inline]] inline double segment_distance(Vec3 p, Vec3 a, Vec3 b) noexcept
{
    const Vec3 d = b - a;
    const double len2 = dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    return distance(p, a + t * d);
}

// The pcurve's even samples, each step split further along the pcurve's own
// parameter until the surface point at every piece's middle lies within tol
// of the piece's 3-D chord. Bisecting later in (u, v) cannot bring a chord
// back onto a curved pcurve (a circle on a plane would stay a polygon), and
// the neighbour that shares the edge samples it to tol: without this the two
// sides of the edge never match. The surface point at the piece's straight
// (u, v) middle must hold too: the later bisection puts its points on that
// straight step, which beside a pole maps to an arc around the pole, far
// from the edge the pcurve follows.
//
// No piece turns by more than half a radian either: an edge curved more
// tightly than the tolerance would otherwise be cut to a triangle or a square,
// and the round face along it to a prism.
//
// A straight pcurve is exact on a plane, but on a curved surface it is a
// curve too, bisected like one. A line that winds twice around a cylinder
// (a thread) has its middle right beside the middle of its chord, so no
// piece spans more than a quarter of a closed direction's period, where the
// middle alone cannot tell a chord from a whole turn.
//
// Each sample comes with its surface point, which every later step reads
// instead of evaluating it again, and each step between samples with the
// surface point at its straight (u, v) middle when the test evaluated it.
//
// Doubling the pieces of a step keeps every point of the coarser level: the
// even points of the finer level are its points and the odd ones the middles
// it tested, at the same parameters to the bit (the finer parameter is the
// coarser one with numerator and denominator doubled). They are taken over
// when their parameters agree bit for bit, and evaluated afresh otherwise.
//
// On a curved surface a point that is sure to be a sample (an even one, or a
// node of a piece, which every finer level keeps) takes its unit normal
// along, which the footprints of the edge read later: a NURBS surface gives
// both from one pass over its net.
struct TracedSample {
    TrimSample sample;
    std::size_t even = 0;  // its index among the even samples, or kNotEven
    OwnNormal normal;
};

struct PcurveSamples {
    std::vector<TracedSample> samples;
    std::vector<std::optional<Vec3>> middles;  // one per step between samples
};

constexpr std::size_t kNotEven = static_cast<std::size_t>(-1);

// A point of a piece at parameter t, its (u, v) and surface point filled when
// first needed, and its normal with the point when the point is a node.
struct PiecePoint {
    double t = 0.0;
    Vec2 uv;
    Vec3 point;
    bool has_uv = false;
    bool has_point = false;
    OwnNormal normal;
};

// Whether the pcurve is a line of one v: every (u, v) on it, and every middle
// of two of them, keeps the v of its start to the bit.
bool holds_its_v(const Curve& pcurve) noexcept
{
    const auto* line = innermost_curve(pcurve).curve->as<Curve::Line>();
    return line && line->end.y - line->start.y == 0.0;
}

// Points and normals of one surface along one pcurve. On a NURBS surface
// along a line of one v (the side of a patch) a row cache blends every point
// from the rows it keeps for that v: the same bits as evaluating afresh, at
// a fraction of the work of a high degree. Along any other pcurve a NURBS
// surface's record is checked once.
class PcurveSurfacePoints {
public:
    PcurveSurfacePoints(const Surface& s, const Curve& pcurve) : s_(s)
    {
        if (const auto* nurbs = s.as<Surface::Nurbs>()) {
            if (holds_its_v(pcurve)) {
                rows_.emplace(*nurbs);
            } else {
                nurbs_.emplace(*nurbs);
            }
        }
    }

    Vec3 point(double u, double v)
    {
        if (rows_) return rows_->point(u, v);
        return nurbs_ ? nurbs_->point(u, v) : evaluate_surface_point(s_, u, v);
    }

    // The row cache, when the pcurve keeps its v on a NURBS surface.
    NurbsRowCache* rows() noexcept { return rows_ ? &*rows_ : nullptr; }

    SurfacePointNormal point_and_unit_normal(double u, double v)
    {
        if (!rows_) return surface_point_and_unit_normal(s_, u, v);
        const auto [point, normal] = rows_->point_and_unit_normal(u, v);
        return {point, normal};
    }

private:
    const Surface& s_;
    std::optional<NurbsRowCache> rows_;
    std::optional<NurbsSurfacePoints> nurbs_;
};

// The (u, v) of one pcurve at many parameters, most of them in one knot span
// of a NURBS pcurve after another: the same bits as evaluate_curve_point.
class PcurveUv {
public:
    explicit PcurveUv(const Curve& pcurve) : curve_(*innermost_curve(pcurve).curve)
    {
        if (const auto* nurbs = curve_.as<Curve::Nurbs>()) nurbs_.emplace(*nurbs);
    }

    Vec2 at(double t)
    {
        const Vec3 p = nurbs_ ? nurbs_->point(t) : evaluate_curve_point(curve_, t);
        return {p.x, p.y};
    }

private:
    const Curve& curve_;
    std::optional<NurbsCurvePoints> nurbs_;
};

// surface: the points of s along this pcurve. known: the pcurve's even
// samples on s as partner samples, when at hand. Nothing when the pcurve winds round beyond what the pieces can follow.
PcurveSamples pcurve_uv_samples(const Curve& pcurve, double t0, double t1, const Surface& s,
                                PcurveSurfacePoints& surface, std::pair<bool, bool> closed, double tol,
                                const PartnerSamples* known)
{
    const Curve& curve = *innermost_curve(pcurve).curve;
    PcurveUv uv_of(curve);
    const auto point = [&](Vec2 q) { return surface.point(q.x, q.y); };
    // A plane's footprints take no normal.
    const bool with_normals = !s.as<Surface::Plane>();
    const auto sample_point = [&](Vec2 q, OwnNormal& normal) {
        if (!with_normals) return point(q);
        const SurfacePointNormal at = surface.point_and_unit_normal(q.x, q.y);
        normal = {true, at.normal};
        return at.point;
    };
    // The even samples: a known sample's point is the partner sample's, and
    // its normal is read from there later.
    std::vector<Vec2> base;
    std::vector<Vec3> own_points;
    std::vector<OwnNormal> own_normals;
    if (known) {
        base.reserve(known->size());
        for (const PartnerSample& q : *known) base.push_back(q.footprint.uv);
    } else {
        for (const Vec3& p : sample_curve_points(pcurve, t0, t1)) base.push_back({p.x, p.y});
        own_points.reserve(base.size());
        own_normals.assign(base.size(), OwnNormal{});
        for (std::size_t i = 0; i < base.size(); ++i) own_points.push_back(sample_point(base[i], own_normals[i]));
    }
    const auto base_point = [&](std::size_t i) -> const Vec3& { return known ? (*known)[i].point : own_points[i]; };
    const auto base_normal = [&](std::size_t i) { return known ? OwnNormal{} : own_normals[i]; };
    PcurveSamples out;
    // A pcurve without finite samples (a range reaching infinity, a curve or
    // surface giving NaN) cannot be followed: every chord test fails on NaN,
    // and each step would be split to the most pieces and bisected to the
    // full depth, millions of points that say nothing.
    const auto finite_uv = [](Vec2 q) { return std::isfinite(q.x) && std::isfinite(q.y); };
    bool finite = std::all_of(base.begin(), base.end(), finite_uv);
    for (std::size_t i = 0; finite && i < base.size(); ++i) finite = is_finite(base_point(i));
    if (!finite) return out;
    // A sampled pcurve's steps are not split into pieces, but each is refined
    // in (u, v) afterwards, up to the refinement's budget when it winds round:
    // its turns are bounded the same way.
    double quarter_u = 0.0, quarter_v = 0.0;
    std::tie(quarter_u, quarter_v) = surface_quarter_periods(s);
    if (pcurve_winds_beyond_the_pieces(base, closed, quarter_u, quarter_v)) return out;
    const bool line = curve.as<Curve::Line>() != nullptr;
    if (base.size() < 2 || curve.as<Curve::Sampled>() || curve.as<Curve::Unsupported>() || (line && s.as<Surface::Plane>())) {
        out.samples.reserve(base.size());
        for (std::size_t i = 0; i < base.size(); ++i) {
            out.samples.push_back({{base[i], base_point(i)}, i, base_normal(i)});
        }
        out.middles.assign(base.empty() ? 0 : base.size() - 1, std::nullopt);
        return out;
    }
    const bool closed_u = closed.first, closed_v = closed.second;
    // The fewest pieces (a power of two) that keep a step within a quarter period.
    const auto fewest_pieces = [&](Vec2 a, Vec2 b) {
        std::size_t m = 1;
        while (m < kMaxPcurvePieces &&
               ((closed_u && !(std::fabs(b.x - a.x) <= quarter_u * static_cast<double>(m))) ||
                (closed_v && !(std::fabs(b.y - a.y) <= quarter_v * static_cast<double>(m)))))
            m *= 2;
        return m;
    };
    const double steps = static_cast<double>(base.size() - 1);
    const double span = t1 - t0;
    // Every step gives one sample at least, most of them a few.
    out.samples.reserve(2 * base.size());
    out.middles.reserve(2 * base.size());
    out.samples.push_back({{base.front(), base_point(0)}, 0, base_normal(0)});
    // node: the point is a sample's, evaluated with its normal.
    // Inlined where it is used: it runs for every point of the pieces.
    const auto at = [&](PiecePoint& q, bool node) __attribute__((always_inline)) -> const Vec3& {
        if (!q.has_uv) {
            q.uv = uv_of.at(q.t);
            q.has_uv = true;
        }
        if (!q.has_point) {
            q.point = node ? sample_point(q.uv, q.normal) : point(q.uv);
            q.has_point = true;
        }
        return q.point;
    };
    // A normal not known is never read.
    const auto fresh = [](PiecePoint& q, double t) {
        q.t = t;
        q.has_uv = false;
        q.has_point = false;
        q.normal.known = false;
    };
    // The points of the pieces of a step, nodes and middles in turn: node k
    // at 2k, the middle of piece k at 2k + 1. The nodes and middles of one
    // level are, in this order, the nodes of the next.
    std::vector<PiecePoint> points;
    std::vector<Vec3> straight;
    for (std::size_t j = 0; j + 1 < base.size(); ++j) {
        const double ta = t0 + (static_cast<double>(j) * span) / steps;
        const double tb = t0 + (static_cast<double>(j + 1) * span) / steps;
        // The parameter at f of m pieces of the step.
        const auto parameter = [&](double f, std::size_t m) { return ta + (f * (tb - ta)) / static_cast<double>(m); };
        std::size_t m = fewest_pieces(base[j], base[j + 1]);
        if (points.size() < 2 * m + 1) points.resize(2 * m + 1);
        points[0] = {ta, base[j], base_point(j), true, true, base_normal(j)};
        points[2 * m] = {tb, base[j + 1], base_point(j + 1), true, true, base_normal(j + 1)};
        for (std::size_t k = 1; k < 2 * m; ++k) {
            fresh(points[k], k % 2 == 0 ? parameter(static_cast<double>(k / 2), m) : 0.0);
        }
        for (;; m *= 2) {
            if (m < kMaxPcurvePieces) {
                // The test stops at the first chord that fails.
                bool chords_hold = true;
                if (straight.size() < m) straight.resize(m);
                for (std::size_t k = 0; k < m && chords_hold; ++k) {
                    PiecePoint& mid = points[2 * k + 1];
                    mid.t = parameter(static_cast<double>(k) + 0.5, m);
                    const Vec3 a = at(points[2 * k], true), b = at(points[2 * k + 2], true);
                    const Vec3 c = at(mid, false);
                    chords_hold = segment_distance(c, a, b) <= tol && !turns_too_much(a, c, b, tol);
                    if (chords_hold) {
                        // On a straight pcurve the two middles often agree to the bit.
                        const Vec2 q = (points[2 * k].uv + points[2 * k + 2].uv) * 0.5;
                        straight[k] = same_bits(q, mid.uv) ? c : point(q);
                        chords_hold = segment_distance(straight[k], a, b) <= tol;
                    }
                }
                if (!chords_hold) {
                    // Spread in place from the end: point k of this level goes to 2k.
                    const std::size_t finer = 2 * m;
                    if (points.size() < 2 * finer + 1) points.resize(2 * finer + 1);
                    points[2 * finer] = points[finer];
                    for (std::size_t k = finer - 1; k >= 1; --k) {
                        const double t = parameter(static_cast<double>(k), finer);
                        PiecePoint& to = points[2 * k];
                        const PiecePoint& from = points[k];
                        if (from.has_uv && std::bit_cast<std::uint64_t>(from.t) == std::bit_cast<std::uint64_t>(t)) {
                            to = from;
                        } else {
                            fresh(to, t);
                        }
                        fresh(points[2 * k + 1], 0.0);
                    }
                    fresh(points[1], 0.0);
                    continue;
                }
            }
            make_room(out.samples, m);
            make_room(out.middles, m);
            for (std::size_t k = 1; k <= m; ++k) {
                PiecePoint& node = points[2 * k];
                const Vec3 p = at(node, true);  // fills the (u, v) too
                // A middle kept as a sample came without its normal, which the
                // footprints ask for: the row cache gives it from the rows it
                // holds, cheaper than the surface's own derivatives.
                if (with_normals && k < m && !node.normal.known && surface.rows()) {
                    node.normal = {true, surface.point_and_unit_normal(node.uv.x, node.uv.y).normal};
                }
                out.samples.push_back({{node.uv, p}, k == m ? j + 1 : kNotEven, node.normal});
            }
            for (std::size_t k = 0; k < m; ++k)
                out.middles.push_back(m < kMaxPcurvePieces ? std::optional<Vec3>(straight[k]) : std::nullopt);
            break;
        }
    }
    return out;
}

std::shared_ptr<const PartnerSamples> build_partner_samples(const PartnerPcurve& partner, const Surface& s)
{
    auto samples = std::make_shared<PartnerSamples>();
    const std::vector<Vec3> uvs = sample_curve_points(*partner.pcurve, partner.t0, partner.t1);
    samples->reserve(uvs.size());
    PcurveSurfacePoints surface(s, *partner.pcurve);
    for (const Vec3& p : uvs) {
        const Vec2 uv{p.x, p.y};
        const SurfacePointNormal at = surface.point_and_unit_normal(uv.x, uv.y);
        samples->push_back({at.point, {at.normal.has_value(), uv, at.normal.value_or(Vec3{})}});
    }
    return samples;
}

// The footprint context of the coedge's edge: its surfaces, hints from the
// vertex table at the start point, and the partner samples of curved neighbours.
EdgeFootprintContext footprint_context(const CoedgeSource& r, const PcurveCoedge& k, Vec3 start, double reach,
                                       std::vector<std::shared_ptr<const PartnerSamples>>& keep_alive)
{
    EdgeFootprintContext ctx;
    ctx.reach = reach;
    ctx.inverters = &r.cache->inverters();
    const std::size_t count = r.surface_count();
    ctx.cursors.assign(count, 0);
    ctx.partners.assign(count, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const SurfaceRef& ref = r.surface_at(i);
        ctx.surfaces.push_back(ref.surface);
        ctx.hints.push_back(r.cache->lookup_vertex_uv(ref.index, start));
        if (i == 0 || !r.edge || ref.surface->as<Surface::Plane>()) continue;
        const PartnerPcurve& partner = k.partners[i - 1];
        if (!partner.pcurve) continue;
        const EdgeSurfaceKey key{*r.edge, ref.index};
        std::shared_ptr<const PartnerSamples> samples = r.cache->find_partner_samples(key);
        if (!samples) {
            samples = build_partner_samples(partner, *ref.surface);
            r.cache->store_partner_samples(key, samples);
        }
        ctx.partners[i] = samples.get();
        keep_alive.push_back(std::move(samples));
    }
    return ctx;
}

// Rebuilds the refined samples with further points inside the flagged pcurve segments.
std::vector<TrimSample> refine_flagged(const std::vector<TrimSample>& refined, std::span<const TracedSample> traced,
                                       const std::vector<bool>& flagged, const Surface& s, EdgeFootprintContext& ctx,
                                       double tol)
{
    std::vector<TrimSample> out;
    out.reserve(refined.size());
    std::size_t segment = 0;
    std::optional<std::vector<EdgeFootprint>> carried;  // footprint of the previous piece's end
    for (std::size_t k = 0; k + 1 < refined.size(); ++k) {
        const TrimSample& a = refined[k];
        const TrimSample& b = refined[k + 1];
        if (segment + 1 < traced.size() && a.uv == traced[segment + 1].sample.uv) ++segment;
        out.push_back(a);
        if (segment >= flagged.size() || !flagged[segment]) {
            carried.reset();
            continue;
        }
        std::vector<EdgeFootprint> fa = carried ? std::move(*carried) : face_normals_at_edge_point(ctx, a.point, a.uv);
        std::vector<EdgeFootprint> fb = face_normals_at_edge_point(ctx, b.point, b.uv);
        const double w = footprint_ratio(ctx, fa, a.point, fb, b.point, tol);
        if (w > 1.0) refine_edge_uv_interval(a, fa, b, fb, w, s, ctx, tol, 0, out);
        carried = std::move(fb);
    }
    out.push_back(refined.back());
    return out;
}

}  // namespace

std::vector<TrimSample> sample_pcurve_coedge(const CoedgeSource& r, std::optional<Vec2>& previous_end, double tol)
{
    const PcurveCoedge& k = std::get<PcurveCoedge>(r.kind);
    if (!k.pcurve) return {};
    const Surface& s = *r.own.surface;
    const double reach = 2.0 * tol + 2.0 * r.edge_tol;
    const double step = std::max(tol, 1e-9);

    // The even samples of the pcurve are what the edge's coedges on other
    // faces read as partner samples on this surface: computed once for both.
    std::shared_ptr<const PartnerSamples> own_partner;
    if (k.is_partner && r.edge && !s.as<Surface::Plane>()) {
        const EdgeSurfaceKey key{*r.edge, r.own.index};
        own_partner = r.cache->find_partner_samples(key);
        if (!own_partner) {
            own_partner = build_partner_samples({k.pcurve, k.t0, k.t1}, s);
            r.cache->store_partner_samples(key, own_partner);
        }
    }
    PcurveSurfacePoints own_points(s, *k.pcurve);
    PcurveSamples traced = pcurve_uv_samples(*k.pcurve, k.t0, k.t1, s, own_points, r.own.closed, step, own_partner.get());
    std::vector<TracedSample>& sampled = traced.samples;
    if (sampled.empty()) return {};
    if (r.reversed) {
        std::reverse(sampled.begin(), sampled.end());
        std::reverse(traced.middles.begin(), traced.middles.end());
    }
    previous_end = sampled.back().sample.uv;
    if (sampled.size() == 1) return {sampled[0].sample};

    std::vector<TrimSample> samples;
    // Most steps hold without a further point.
    samples.reserve(sampled.size());
    TrimSample a = sampled[0].sample;
    for (std::size_t i = 0; i + 1 < sampled.size(); ++i) {
        const TrimSample& b = sampled[i + 1].sample;
        // The step's middle is the one the pcurve test evaluated: the sum of
        // two (u, v) halved does not depend on their order.
        refine_uv_segment_on_surface(s, a.point, b.point, kSegmentRefinementDepth, samples, a.uv.x, a.uv.y, b.uv.x,
                                     b.uv.y, step, traced.middles[i], own_points.rows());
        a = b;
    }
    samples.push_back(a);

    bool any_curved = false;
    for (std::size_t i = 0; i < r.surface_count(); ++i) any_curved = any_curved || !r.surface_at(i).surface->as<Surface::Plane>();
    if (any_curved) {
        const Vec3 start = k.end_points ? k.end_points->first : samples.front().point;
        const Vec3 end = k.end_points ? k.end_points->second : samples.back().point;
        r.cache->record_vertex_uv(r.own.index, start, samples.front().uv);
        r.cache->record_vertex_uv(r.own.index, end, samples.back().uv);
        std::vector<std::shared_ptr<const PartnerSamples>> keep_alive;
        EdgeFootprintContext ctx = footprint_context(r, k, start, reach, keep_alive);

        // One row of footprints per sample; the own surface's normal at an
        // even sample is the one its partner sample holds.
        const std::size_t width = edge_footprint_count(ctx);
        std::vector<EdgeFootprint> footprints(sampled.size() * width);
        for (std::size_t j = 0; j < sampled.size(); ++j) {
            const TracedSample& p = sampled[j];
            std::optional<EdgeFootprint> own;
            if (own_partner && p.even < own_partner->size()) {
                const EdgeFootprint& known = (*own_partner)[p.even].footprint;
                own = known.has_normal ? EdgeFootprint{true, p.sample.uv, known.normal} : EdgeFootprint{};
            } else if (p.normal.known) {
                const std::optional<Vec3>& n = p.normal.normal;
                own = n ? EdgeFootprint{true, p.sample.uv, *n} : EdgeFootprint{};
            }
            face_normals_at_edge_point(ctx, p.sample.point, p.sample.uv,
                                       std::span(footprints).subspan(j * width, width), own ? &*own : nullptr);
        }
        const auto row = [&](std::size_t j) { return std::span<const EdgeFootprint>(footprints).subspan(j * width, width); };
        std::vector<bool> flagged(sampled.size() - 1, false);
        bool any_flagged = false;
        for (std::size_t j = 0; j + 1 < sampled.size(); ++j) {
            flagged[j] = footprint_ratio_exceeds_one(ctx, row(j), sampled[j].sample.point, row(j + 1),
                                                     sampled[j + 1].sample.point, tol);
            any_flagged = any_flagged || flagged[j];
        }
        if (any_flagged) {
            samples = refine_flagged(samples, sampled, flagged, s, ctx, tol);
            for (std::size_t i = 1; i < r.surface_count(); ++i) {
                if (ctx.hints[i]) r.cache->record_vertex_uv(r.surface_at(i).index, end, *ctx.hints[i]);
            }
        }
    }

    if (k.end_points) {
        const double snap = std::max(tol, r.edge_tol);
        if (distance(samples.front().point, k.end_points->first) <= snap) samples.front().point = k.end_points->first;
        if (distance(samples.back().point, k.end_points->second) <= snap) samples.back().point = k.end_points->second;
    }
    return samples;
}

}  // namespace morvalden
