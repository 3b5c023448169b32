/*
 * Turns the curved faces of a B-rep into Bezier segments along lines of constant u and constant v.
 * The boundary builder's loops are fetched once for all faces; preparation then fixes a face's
 * loops, size and parameter box, and the lines of that box are cut to the loops. The resulting
 * runs go to the exact conversion first and are sampled when it gives no result. The size found in
 * preparation scales the later closure, sampling and gap tolerances, so a change to it shifts all
 * three.
 */
#include "brep_tessellation/isocurve/face_isocurves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "parameter_space/period_math.h"
#include "brep_tessellation/isocurve/isoline_beziers.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/flatten/douglas_peucker.h"
#include "core/number_text.h"
#include "core/nurbs/surface_closedness.h"

namespace morvalden {
namespace {

constexpr std::size_t kMaxDensifyPasses = 6;

// Two (u, v) points coincide within 1e-9 of their magnitude (at least 1).
bool uv_coincide(Vec2 p, Vec2 q) noexcept
{
    const double scale = std::max({1.0, std::fabs(p.x), std::fabs(p.y), std::fabs(q.x), std::fabs(q.y)});
    return std::hypot(p.x - q.x, p.y - q.y) <= 1e-9 * scale;
}

// Without a list the message is dropped, but the caller still skips the face. The count is the
// length of the list, so surface index 9 in a list of 5 reads "names surface 9 of 5".
void diagnose(std::vector<std::string>* diagnostics, std::uint64_t face, std::string_view what, std::uint64_t index,
              std::uint64_t count)
{
    if (!diagnostics) return;
    std::string m = "isocurves: face ";
    append_number(m, face);
    m += " names ";
    m += what;
    m += ' ';
    append_number(m, index);
    m += " of ";
    append_number(m, count);
    m += "; face skipped";
    diagnostics->push_back(std::move(m));
}

// A pcurve index beyond the pcurve list on any coedge the face reaches.
std::optional<std::uint64_t> pcurve_beyond_list(const TrimmedBrep& brep, const BrepFace& face) noexcept
{
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop_at(brep, l);
        if (!loop) continue;
        for (const std::uint64_t c : loop->coedges) {
            const BrepCoedge* coedge = brep_coedge_at(brep, c);
            if (coedge && coedge->pcurve && *coedge->pcurve >= brep.pcurves.size()) return coedge->pcurve;
        }
    }
    return std::nullopt;
}

// The (u, v) loop of one B-rep loop from its coedges' pcurves.
std::vector<Vec2> pcurve_loop(const TrimmedBrep& brep, const BrepLoop& loop)
{
    std::vector<Vec2> out;
    for (const std::uint64_t c : loop.coedges) {
        const BrepCoedge* coedge = brep_coedge_at(brep, c);
        const Curve* pcurve = coedge ? brep_pcurve_at(brep, coedge->pcurve) : nullptr;
        if (!pcurve) continue;
        std::vector<Vec2> uv;
        for (const Vec3& p : sample_curve_points(*pcurve, coedge->pcurve_t0, coedge->pcurve_t1)) uv.push_back({p.x, p.y});
        // Samples come in the pcurve's own direction; flipping them for a reversed coedge keeps
        // the ring running head to tail.
        if (coedge->reversed) std::reverse(uv.begin(), uv.end());
        auto from = uv.begin();
        // Neighbouring coedges usually share an end point, so a first point that repeats the
        // ring's last one is left out.
        if (!out.empty() && from != uv.end() && uv_coincide(*from, out.back())) ++from;
        out.insert(out.end(), from, uv.end());
    }
    // The ring is kept open, so a last point equal to the first goes. The size test leaves a ring
    // of two points as it is.
    if (out.size() > 2 && uv_coincide(out.back(), out.front())) out.pop_back();
    return out;
}

void add_ring(Box3& box, const Surface& surface, const std::vector<Vec2>& ring)
{
    for (const Vec3& p : uv_ring_to_points(surface, ring)) box.add(p);
}

// The box's range in one direction moved by whole widths next to the middle of
// the outer loop's extent.
void centre_on_loop(double& lo, double& hi, double loop_min, double loop_max)
{
    const double w = hi - lo;
    if (!(w > 0.0)) return;
    // Counts whole widths between the two middles. A range of 0 to 6 and a loop from 7 to 11 have
    // middles 3 and 9, so k = 1 and the range becomes 6 to 12. The width does not change, which
    // keeps it one period.
    const double k = std::round(((loop_min + loop_max) / 2.0 - (lo + hi) / 2.0) / w);
    // Loop bounds that are not finite give no usable shift, so the range stays put.
    if (!std::isfinite(k) || k == 0.0) return;
    lo += k * w;
    hi += k * w;
}

Box2 box_of_uv(const std::vector<Vec2>& points) noexcept
{
    Box2 box;
    for (const Vec2& p : points) box.add(p);
    return box;
}

struct Window {
    double lo = 0.0;
    double hi = 0.0;
};

// The face's window in one direction: the box range, or, on a face closed in
// that direction whose outer loop leaves the range, one period from the loop's
// smallest value.
Window line_window(bool closed, double lo, double hi, double loop_min, double loop_max)
{
    const double d = hi - lo;
    // With a range of 0 to 10 and a loop from -2 to 7, the window becomes -2 to 8. The slack of
    // 1e-4 of the width, here 0.001, keeps rounding at the seam from moving the window.
    if (closed && d > 0.0 && (loop_min < lo - d * 1e-4 || loop_max > hi + d * 1e-4)) return {loop_min, loop_min + d};
    return {lo, hi};
}

double into_window(double value, Window w)
{
    const double width = w.hi - w.lo;
    // Values on either end count as inside, so the far end keeps its value instead of being
    // wrapped round to the near one.
    if (width > 0.0 && (value < w.lo || value > w.hi)) return wrap_from(value, w.lo, width);
    return value;
}

// One direction's lines: at lo, at n interior values, and at hi unless closed.
template <class Cut>
void direction_lines(double lo, double hi, bool closed, std::uint64_t n, Window own, Cut cut)
{
    // With n = 3 and a range of 0 to 8 the lines lie at 0, 2, 4 and 6, and at 8 when the direction
    // is open. On a closed direction the line at hi would draw the one at lo a second time.
    const double d = hi - lo;
    const double parts = static_cast<double>(n) + 1.0;
    for (std::uint64_t k = 0; k <= n; ++k) cut(into_window(lo + static_cast<double>(k) * d / parts, own));
    if (!closed) cut(hi);
}

}  // namespace

std::vector<Vec3> uv_ring_to_points(const Surface& surface, const std::vector<Vec2>& ring)
{
    std::vector<Vec3> out;
    if (ring.empty()) return out;
    out.reserve(ring.size() + 1);
    for (const Vec2& p : ring) out.push_back(evaluate_surface_point(surface, p.x, p.y));
    // Copying the first point, instead of evaluating it again, makes the two ends exactly equal.
    out.push_back(out.front());
    return out;
}

std::pair<bool, double> surface_points_coincide(const UvSurface& adaptor, double tolerance, Vec2 a, Vec2 b)
{
    const double d = distance(adaptor.point(a.x, a.y), adaptor.point(b.x, b.y));
    // A distance equal to the tolerance counts as apart, and so does NaN.
    return {d < tolerance, d};
}

std::optional<IsocurveFace> prepare_isocurve_face(const TrimmedBrep& brep, std::uint64_t face_index,
                                                  const std::optional<IsocurveLoops>& loops,
                                                  std::vector<std::string>* diagnostics)
{
    // The caller's index is checked before it reads the list, whereas a bad surface index inside
    // the face is data from the file and leads to a message and a skipped face.
    check_index(face_index, brep.faces.size(), "isocurve face");
    const BrepFace& face = brep.faces[static_cast<std::size_t>(face_index)];
    if (!face.surface) return std::nullopt;
    if (*face.surface >= brep.surfaces.size()) {
        diagnose(diagnostics, face_index, "surface", *face.surface, brep.surfaces.size());
        return std::nullopt;
    }
    const std::optional<Surface>& slot = brep.surfaces[static_cast<std::size_t>(*face.surface)];
    if (!slot) return std::nullopt;

    IsocurveFace out;
    // Points into the B-rep's surface list, so the B-rep must outlive the result and that list
    // must not be resized meanwhile.
    out.surface = &*slot;
    if (loops) {
        out.outer = loops->outer;
        out.holes = loops->holes;
    } else {
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, l);
            if (!loop) continue;
            for (const std::uint64_t c : loop->coedges) {
                const BrepCoedge* coedge = brep_coedge_at(brep, c);
                // Such an edge has no (u, v) form here, and a ring built without it would have a
                // gap, so the whole face is given up.
                if (coedge && coedge->polyline && !coedge->pcurve) return std::nullopt;
            }
        }
        // Must precede the ring building: pcurve_loop silently passes over a coedge whose pcurve
        // resolves to null, and the defect would then go unreported.
        if (const std::optional<std::uint64_t> bad = pcurve_beyond_list(brep, face)) {
            diagnose(diagnostics, face_index, "pcurve", *bad, brep.pcurves.size());
            return std::nullopt;
        }
        bool have_outer = false;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, l);
            if (!loop) continue;
            std::vector<Vec2> ring = pcurve_loop(brep, *loop);
            // A ring with fewer than two points is ignored and does not take the outer place; the
            // first ring that passes becomes the outer loop and later ones become holes, in the
            // order of the face's loops.
            if (ring.size() < 2) continue;
            if (!have_outer) {
                out.outer = std::move(ring);
                have_outer = true;
            } else {
                out.holes.push_back(std::move(ring));
            }
        }
    }

    Box3 box;
    add_ring(box, *out.surface, out.outer);
    for (const std::vector<Vec2>& hole : out.holes) add_ring(box, *out.surface, hole);
    // The lower bound of 0 covers a box that received no points; the tolerances derived from the
    // size then fall back to their own floors.
    out.size = std::max(box.largest_extent(), 0.0);

    const SurfaceDomain d = surface_domain(*out.surface);
    out.u0 = d.u0;
    out.u1 = d.u1;
    out.v0 = d.v0;
    out.v1 = d.v1;
    const Box2 outer_box = box_of_uv(out.outer);
    // The builder's loops are unwrapped and may lie whole periods away from the surface's domain,
    // so the box follows them in the closed directions. Loops read from pcurves leave the box on
    // the domain.
    if (loops && !out.outer.empty()) {
        const auto [closed_u, closed_v] = surface_closed_uv(*out.surface);
        if (closed_u) centre_on_loop(out.u0, out.u1, outer_box.min.x, outer_box.max.x);
        if (closed_v) centre_on_loop(out.v0, out.v1, outer_box.min.y, outer_box.max.y);
    }
    // On a cylinder or cone v runs along the axis, so the domain says little about how much the
    // face covers. Taking the outer loop's extent spreads the lines over the face itself; a loop
    // without extent in v leaves the box alone.
    const bool ruled = out.surface->as<Surface::Cylinder>() || out.surface->as<Surface::Cone>();
    if (ruled && !out.outer.empty() && outer_box.min.y < outer_box.max.y) {
        out.v0 = outer_box.min.y;
        out.v1 = outer_box.max.y;
    }
    return out;
}

std::vector<IsocurvePiece> isocurve_face_runs(const IsocurveFace& face, const UvSurface& adaptor, std::uint64_t n)
{
    std::vector<IsocurvePiece> runs;
    const double du = face.u1 - face.u0, dv = face.v1 - face.v0;
    // A parameter distance, relative to the longer side of the box, with a floor for a box of
    // almost no width.
    const double on_loop = std::fmax(max_ignore_nan(std::fabs(du), std::fabs(dv)) * 1e-9, 1e-15);
    // A 3-D distance, unlike on_loop: a face of size 200 counts as closed when its ends meet
    // within 0.02.
    const double closed_tolerance = std::fmax(face.size * 1e-4, 1e-9);
    const double um = (face.u0 + face.u1) / 2.0, vm = (face.v0 + face.v1) / 2.0;
    // Closure is tested half-way along the other direction, because at a pole all u values meet in
    // one point and even an open face would look closed there.
    const bool closed_u = surface_points_coincide(adaptor, closed_tolerance, {face.u0, vm}, {face.u1, vm}).first;
    const bool closed_v = surface_points_coincide(adaptor, closed_tolerance, {um, face.v0}, {um, face.v1}).first;

    const Box2 outer_box = box_of_uv(face.outer);
    const Window u_window = line_window(closed_u, face.u0, face.u1, outer_box.min.x, outer_box.max.x);
    const Window v_window = line_window(closed_v, face.v0, face.v1, outer_box.min.y, outer_box.max.y);
    // The box spaces the lines, while the windows place them and bound their running parameter, so
    // that they lie in the same period as the loops they are cut against.
    direction_lines(face.u0, face.u1, closed_u, n, u_window, [&](double u) {
        trim_isocurve_to_face_loops(u, std::nullopt, {v_window.lo, v_window.hi}, face.outer, face.holes, on_loop, runs);
    });
    direction_lines(face.v0, face.v1, closed_v, n, v_window, [&](double v) {
        trim_isocurve_to_face_loops(std::nullopt, v, {u_window.lo, u_window.hi}, face.outer, face.holes, on_loop, runs);
    });
    return runs;
}

std::vector<CubicBezierSegment> sampled_isoline_beziers(const IsocurveFace& face, const UvSurface& adaptor,
                                                        const IsocurvePiece& run)
{
    // Exactly one direction must be fixed; both or neither does not describe a line, and the
    // lambda below relies on this.
    if (run.fixed_u.has_value() == run.fixed_v.has_value()) return {};
    const double tolerance = std::fmax(face.size * 6e-4, 1e-9);
    const auto at = [&](double t) { return run.fixed_u ? Vec2{*run.fixed_u, t} : Vec2{t, *run.fixed_v}; };
    const auto [lo, hi] = run.range;
    std::vector<Vec2> uv;
    // The optional start and end are cuts that fall between grid samples, so they go around the
    // samples from first to last. A run inside one grid step has no samples and keeps just these
    // two points.
    if (run.start) uv.push_back(at(*run.start));
    // The second bound stops the loop at the end of the grid even if run.last lies beyond it.
    for (std::uint64_t i = run.first; i <= run.last && i <= kIsocurveLastSample; ++i) {
        uv.push_back(at(lo + (hi - lo) * (static_cast<double>(i) / static_cast<double>(kIsocurveLastSample))));
    }
    if (run.end) uv.push_back(at(*run.end));
    if (uv.size() < 2) return {};
    std::vector<Vec3> points;
    points.reserve(uv.size());
    for (const Vec2& p : uv) points.push_back(adaptor.point(p.x, p.y));

    // A pass adds at most one point per gap, so six passes split an original gap into at most 64
    // parts. The uv and 3-D lists grow in step, since entry i of one is the surface point of entry
    // i of the other.
    for (std::size_t pass = 0; pass < kMaxDensifyPasses; ++pass) {
        std::vector<Vec2> next_uv;
        std::vector<Vec3> next_points;
        next_uv.reserve(uv.size() * 2);
        next_points.reserve(uv.size() * 2);
        bool inserted = false;
        for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
            next_uv.push_back(uv[i]);
            next_points.push_back(points[i]);
            // A gap no longer than the tolerance is not refined, which saves the surface
            // evaluation.
            if (!(distance(points[i], points[i + 1]) > tolerance)) continue;
            const Vec2 mid = (uv[i] + uv[i + 1]) * 0.5;
            const Vec3 p = adaptor.point(mid.x, mid.y);
            // The midpoint is kept when the surface leaves the middle of the chord by more than
            // the tolerance; on a straight stretch nothing is added.
            if (distance(p, (points[i] + points[i + 1]) * 0.5) > tolerance) {
                next_uv.push_back(mid);
                next_points.push_back(p);
                inserted = true;
            }
        }
        next_uv.push_back(uv.back());
        next_points.push_back(points.back());
        uv = std::move(next_uv);
        points = std::move(next_points);
        // With nothing inserted, another pass would see the same points and decide the same.
        if (!inserted) break;
    }

    const std::vector<Vec3> kept = simplify_polyline(points, tolerance);
    std::vector<CubicBezierSegment> out;
    std::size_t piece_start = 0;
    // Joins the points from piece_start up to, but not including, end. With five points and a jump
    // between 2 and 3 the segments are 0-1, 1-2 and 3-4; a piece of one point gives none.
    const auto close_piece = [&](std::size_t end) {
        for (std::size_t i = piece_start; i + 1 < end; ++i) out.push_back(straight_cubic_segment(kept[i], kept[i + 1]));
    };
    for (std::size_t i = 1; i < kept.size(); ++i) {
        // A step longer than the face's size is taken as a jump, and a straight segment across it
        // would draw a line off the surface.
        if (distance(kept[i], kept[i - 1]) > face.size) {
            close_piece(i);
            piece_start = i;
        }
    }
    close_piece(kept.size());
    return out;
}

std::vector<CubicBezierSegment> build_face_isocurves(const TrimmedBrep& brep, std::uint64_t n, double tolerance,
                                                     std::vector<std::string>* diagnostics)
{
    std::vector<CubicBezierSegment> out;
    // Zero interior lines mean no wire at all, not even the lines at the ends of the box.
    if (n == 0 || brep.faces.empty()) return out;
    const std::vector<std::optional<IsocurveLoops>> loops = isocurve_face_loops(brep);
    for (std::size_t i = 0; i < brep.faces.size(); ++i) {
        const std::optional<IsocurveFace> face = prepare_isocurve_face(brep, i, loops[i], diagnostics);
        // Fewer than three points enclose no area to cut the lines against.
        if (!face || face->outer.size() < 3) continue;
        const SurfaceAdaptor adaptor(*face->surface, brep.refine_nurbs_only);
        if (face_is_planar(*face->surface, adaptor, face->outer, face->holes)) continue;
        for (const IsocurvePiece& run : isocurve_face_runs(*face, adaptor, n)) {
            // A present but empty list is a finished answer and adds nothing; sampling is used
            // when the conversion returns no list.
            if (std::optional<std::vector<CubicBezierSegment>> exact = isoline_run_to_beziers(*face->surface, run, tolerance)) {
                out.insert(out.end(), exact->begin(), exact->end());
            } else {
                const std::vector<CubicBezierSegment> sampled = sampled_isoline_beziers(*face, adaptor, run);
                out.insert(out.end(), sampled.begin(), sampled.end());
            }
        }
    }
    return out;
}

}  // namespace morvalden
