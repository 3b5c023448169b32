#include "brep_model/trimmed_brep/edge_polyline_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "parameter_space/loop_distance.h"
#include "brep_model/trimmed_brep/edge_beziers.h"
#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "brep_model/trimmed_brep/edge_curve_support.h"
#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "core/nurbs/surface_inversion.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The curve a polyline is refined on (the given one, or the arc of a circle or
// ellipse it covers) and its parameters at the polyline's ends.
struct Interval {
    const Curve* given = nullptr;
    std::optional<Curve> arc;
    double ta = 0.0;
    double tb = 0.0;
    // Whether the given curve is a closed NURBS curve, where the range search
    // found it so; nullopt where that was not asked.
    std::optional<bool> closed_nurbs;

    const Curve& working() const { return arc ? *arc : *given; }
};

// Two points opposite on a circle leave its arc ambiguous.
bool opposite_on_conic(const Frame& f, Vec3 a, Vec3 b) noexcept
{
    const auto angle = [&](Vec3 q) {
        const Vec3 w = q - f.origin;
        return std::atan2(dot(w, f.y_axis), dot(w, f.x_axis));
    };
    double d = std::fmod(angle(b) - angle(a), kTwoPi);
    if (d < 0.0) d += kTwoPi;
    return std::fabs(d - std::numbers::pi) <= 1e-6;
}

std::optional<Interval> parameter_interval(const Curve& c, std::span<const Vec3> p, bool deviating,
                                           std::span<const CurvePointParameter> known)
{
    const std::size_t n = p.size();
    std::optional<Interval> found;
    if (const auto* line = c.as<Curve::Line>()) {
        const Vec3 d = line->end - line->start;
        const double dd = length_squared(d);
        if (!deviating || !(dd > 0.0)) return std::nullopt;
        found = Interval{&c, std::nullopt, dot(p[0] - line->start, d) / dd, dot(p[n - 1] - line->start, d) / dd, {}};
    } else if (c.as<Curve::Circle>() || c.as<Curve::Ellipse>()) {
        const Frame& f = c.as<Curve::Circle>() ? c.as<Curve::Circle>()->frame : c.as<Curve::Ellipse>()->frame;
        if (n == 2 && opposite_on_conic(f, p[0], p[1])) return std::nullopt;
        Curve working = restrict_curve_to_polyline(c, p);
        const auto [ta, tb] = curve_domain(working);
        found = Interval{&c, std::move(working), ta, tb, {}};
    } else if (const auto* nurbs = c.as<Curve::Nurbs>()) {
        bool closed = false;
        const auto range = nurbs_edge_parameter_range(*nurbs, p, known, nullptr, &closed);
        if (!range) return std::nullopt;
        auto [t1, t2] = *range;
        const EdgeCurveContext wrap{&c, std::nullopt, false};
        if (distance(evaluate_edge_curve_at(wrap, t2), p[0]) < distance(evaluate_edge_curve_at(wrap, t1), p[0])) {
            std::swap(t1, t2);
        }
        found = Interval{&c, std::nullopt, t1, t2, closed};
    } else {
        return std::nullopt;
    }
    if (!(found->ta < found->tb || found->ta > found->tb)) return std::nullopt;
    return found;
}

std::optional<std::pair<double, double>> closed_nurbs_range(const Interval& iv)
{
    const auto* nurbs = iv.working().as<Curve::Nurbs>();
    if (!nurbs) return std::nullopt;
    const NurbsEdgeDomain d = nurbs_edge_domain(*nurbs);
    if (!(d.d0 < d.d1)) return std::nullopt;
    if (!(iv.closed_nurbs ? *iv.closed_nurbs : nurbs_edge_closed(*nurbs, d))) return std::nullopt;
    return std::pair{d.d0, d.d1};
}

struct Candidate {
    double t = 0.0;
    Vec3 point;
};

bool chord_passes(Vec3 a, Vec3 mid, Vec3 b, double tol) { return point_segment_distance(mid, a, b) <= tol; }

// The sag bound of a uniform sampling, made at the first level with enough
// pieces to pay for it: a NURBS curve's bound reads all its control points,
// while a level saves the evaluation of its pieces' mid points.
class LevelSagBound {
public:
    LevelSagBound(const Curve& working, double base, double delta) : working_(working), base_(base), delta_(delta)
    {
        if (const auto* nurbs = working.as<Curve::Nurbs>()) least_pieces_ = nurbs->control_points.size() / 4;
    }

    const ChordSagBound* at_level(std::uint64_t m)
    {
        if (!made_ && m >= least_pieces_) {
            bound_ = ChordSagBound::of(working_, base_, delta_);
            made_ = true;
        }
        return bound_ ? &*bound_ : nullptr;
    }

private:
    const Curve& working_;
    double base_, delta_;
    std::uint64_t least_pieces_ = 0;
    bool made_ = false;
    std::optional<ChordSagBound> bound_;
};

// Points at base + (i delta) / m for i = 0 .. m, with m doubling (from `start`)
// until the point at every piece's mid-parameter lies within tol of the piece's
// chord, or m reaches the cap. The end points come from `first` and `last`.
// The lists of the levels take turns in two buffers. Where `bound` proves every
// mid point of a level within tol, the level stands without evaluating them;
// the mid points of the pieces it proves are evaluated only when another
// piece fails (the next level needs them).
std::vector<Candidate> doubling_samples(double base, double delta, std::uint64_t start, Vec3 first, Vec3 last,
                                        EdgeCurvePoints& at, double tol, LevelSagBound* bound = nullptr)
{
    const auto param = [&](std::uint64_t i, std::uint64_t m) {
        return base + (static_cast<double>(i) * delta) / static_cast<double>(m);
    };
    std::uint64_t m = start;
    std::vector<Candidate> level;
    level.reserve(m + 1);
    level.push_back({param(0, m), first});
    for (std::uint64_t i = 1; i < m; ++i) level.push_back({param(i, m), at(param(i, m))});
    level.push_back({param(m, m), last});
    std::vector<Candidate> finer;
    std::vector<std::uint64_t> proved;
    while (m < kEdgePolylineMaxPieces) {
        const ChordSagBound* sag = bound ? bound->at_level(m) : nullptr;
        if (sag && sag->at(std::fabs(delta) / static_cast<double>(m)) <= tol) break;
        // The next level with the mid-parameter points in its odd places.
        finer.resize(2 * m + 1);
        bool all_pass = true;
        proved.clear();
        for (std::uint64_t i = 0; i < m; ++i) {
            const double t = param(2 * i + 1, 2 * m);
            finer[2 * i] = level[i];
            if (all_pass && sag && sag->over(level[i].t, level[i + 1].t) <= tol) {
                finer[2 * i + 1].t = t;
                proved.push_back(i);
                continue;
            }
            const Candidate mid{t, at(t)};
            finer[2 * i + 1] = mid;
            if (all_pass && !chord_passes(level[i].point, mid.point, level[i + 1].point, tol)) all_pass = false;
        }
        if (all_pass) break;
        for (const std::uint64_t i : proved) finer[2 * i + 1].point = at(finer[2 * i + 1].t);
        finer[2 * m] = level[m];
        level.swap(finer);
        m *= 2;
    }
    return level;
}

bool strictly_monotonic(const std::vector<double>& t)
{
    bool up = true, down = true;
    for (std::size_t i = 1; i < t.size(); ++i) {
        up = up && t[i] > t[i - 1];
        down = down && t[i] < t[i - 1];
    }
    return up || down;
}

// The marked way: the given points stay, each segment subdivided along the curve.
std::optional<std::vector<Candidate>> keep_given_points(const EdgeCurveContext& ctx, const Interval& iv,
                                                        std::span<const Vec3> p, double tol,
                                                        std::span<const CurvePointParameter> known)
{
    std::vector<double> t;
    t.reserve(p.size());
    for (const Vec3& q : p) {
        const auto ti = curve_parameter_in_window(iv.working(), q, iv.ta, iv.tb, known);
        if (!ti) return std::nullopt;
        t.push_back(*ti);
    }
    t = unwrap_closed_curve_parameters(ctx.closed_range, refit_nurbs_parameters(iv.working(), p, std::move(t)));
    if (!strictly_monotonic(t)) return std::nullopt;
    EdgeCurvePoints at(ctx);
    std::vector<Candidate> out;
    for (std::size_t j = 0; j + 1 < p.size(); ++j) {
        std::vector<Candidate> piece = doubling_samples(t[j], t[j + 1] - t[j], 1, p[j], p[j + 1], at, tol);
        out.insert(out.end(), piece.begin(), piece.end() - 1);
    }
    out.push_back({t.back(), p.back()});
    return out;
}

std::vector<Candidate> uniform_samples(const Interval& iv, double tol)
{
    EdgeCurvePoints at(EdgeCurveContext{&iv.working(), std::nullopt, false});
    const double delta = iv.tb - iv.ta;
    LevelSagBound bound(iv.working(), iv.ta, delta);
    return doubling_samples(iv.ta, delta, 2, at(iv.ta), at(iv.ta + delta), at, tol, &bound);
}

// Whether every given point lies near the candidates, and whether some
// midpoint of the given polyline lies off them; none when a point misses.
std::optional<bool> midpoints_off(std::span<const Vec3> p, const std::vector<Candidate>& cand, double tol,
                                  double reach)
{
    // Each candidate segment is measured from several points on the walk.
    std::vector<PreparedSegment> q;
    q.reserve(cand.size() - 1);
    for (std::size_t k = 0; k + 1 < cand.size(); ++k) q.push_back(prepare_segment(cand[k].point, cand[k + 1].point));
    std::size_t cursor = 0;
    const std::size_t last_start = q.size() - 1;
    bool off = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!(distance_to_polyline_from_cursor(cursor, last_start, q, p[i]) <= reach)) return std::nullopt;
        if (i + 1 < p.size() && distance_to_polyline_from_cursor(cursor, last_start, q, (p[i] + p[i + 1]) * 0.5) > tol) {
            off = true;
        }
    }
    return off;
}

// With asked, the first question about each point and its answer, in order.
bool on_own_surface(const Surface& s, const std::vector<Vec3>& points, double reach, SurfaceInverterPool* inverters,
                    std::vector<KnownInversion>* asked)
{
    std::optional<Vec2> previous;
    std::optional<SurfaceInverterPool::Loan> loan;
    std::optional<SurfaceInverter> own;
    if (inverters) {
        loan.emplace(inverters->borrow(s));
    } else {
        own.emplace(s);
    }
    SurfaceInverter& invert = loan ? **loan : *own;
    if (asked) {
        asked->clear();
        asked->reserve(points.size());
    }
    const auto lands = [&](Vec3 q, std::optional<Vec2> hint, bool first) -> std::optional<Vec2> {
        const SurfaceInverter::Answer a = invert.answer(q, hint);
        const Vec2 uv = a.uv;
        const Vec3 at = a.point ? *a.point : evaluate_surface_point(s, uv.x, uv.y);
        // Kept with the point evaluated here where the search left none.
        if (first && asked) asked->push_back({q, hint, uv, at});
        if (distance(at, q) <= reach) return uv;
        return std::nullopt;
    };
    for (const Vec3& q : points) {
        std::optional<Vec2> uv = lands(q, previous, true);
        if (!uv && previous) uv = lands(q, std::nullopt, false);
        if (!uv) return false;
        previous = uv;
    }
    return true;
}

}  // namespace

std::optional<std::vector<Vec3>> refine_edge_polyline(const Curve& curve, std::span<const Vec3> p,
                                                      std::span<const double> dev, const EdgeSurfaces& surfaces,
                                                      double tol, double etol, bool marked,
                                                      std::span<const CurvePointParameter> known,
                                                      std::vector<KnownInversion>* own_answers)
{
    const std::size_t n = p.size();
    if (n < 2) return std::nullopt;
    const bool deviating = std::any_of(dev.begin(), dev.end(), [](double d) { return d > 1.0; });
    const std::optional<Interval> iv = parameter_interval(curve, p, deviating, known);
    if (!iv) return std::nullopt;
    const EdgeCurveContext ctx{&iv->working(), closed_nurbs_range(*iv), marked};
    const double reach = 2.0 * tol + 2.0 * etol;

    std::optional<std::vector<Candidate>> cand;
    if (marked && n >= 3) cand = keep_given_points(ctx, *iv, p, tol, known);
    if (!cand) cand = uniform_samples(*iv, tol);
    if (cand->size() < 3) return std::nullopt;

    const std::optional<bool> off = midpoints_off(p, *cand, tol, reach);
    if (!off) return std::nullopt;
    if (!deviating && !*off) return std::nullopt;

    std::vector<Candidate> base;
    if (*off) {
        base = std::move(*cand);
    } else {
        base.reserve(n);
        for (const Vec3& q : p) {
            const auto t = curve_parameter_in_window(iv->working(), q, iv->ta, iv->tb, known);
            if (!t) return std::nullopt;
            base.push_back({*t, q});
        }
    }

    std::vector<double> base_dev;
    if (deviating && *off) {
        std::vector<Vec3> points;
        points.reserve(base.size());
        for (const Candidate& c : base) points.push_back(c.point);
        base_dev = polyline_segment_ratios_above_one(points, surfaces, tol, etol);
    } else {
        base_dev.assign(base.size() - 1, 0.0);
        if (deviating) {
            for (std::size_t i = 0; i < base_dev.size() && i < dev.size(); ++i) base_dev[i] = dev[i];
        }
    }

    std::vector<Vec3> out;
    out.reserve(base.size());
    for (std::size_t i = 0; i + 1 < base.size(); ++i) {
        out.push_back(base[i].point);
        if (base_dev[i] > 1.0) {
            refine_edge_parameter_interval(ctx, base[i].point, base[i + 1].point, base[i].t, base[i + 1].t, surfaces,
                                           tol, etol, base_dev[i], 0, out);
        }
    }
    out.push_back(base.back().point);
    surfaces.release_inverters();

    if (!surfaces.surfaces.empty() &&
        !on_own_surface(*surfaces.surfaces[0], out, reach, surfaces.inverters, own_answers)) {
        return std::nullopt;
    }
    out.front() = p[0];
    out.back() = p[n - 1];
    return out;
}

}  // namespace morvalden
