/*
 * Turns a straight, untwisted, unscaled extrusion into a boundary representation bounded by
 * polylines. Each profile segment is flattened once, and its samples bound both the wall swept
 * from it and the cap rings, so neighbouring faces meet at identical points although they share no
 * edges. wall_surface picks a plane, cylinder or general extrusion for each wall. Walls are added
 * loop by loop while the cap rings collect, and the caps come last. Input that does not fit gives
 * no result.
 */
#include "extrusion/extrusion_brep.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/mesh_quality.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

struct PolylineLoop {
    std::vector<Vec3> points;
    bool hole = false;
};

// Each loop becomes a single coedge carrying a closed polyline. Indices are read from the sizes
// just before each push, so the order of the pushes matters. A missing surface still takes a slot,
// which keeps face.surface valid.
void add_polyline_face(TrimmedBrep& brep, std::optional<Surface> surface, std::vector<PolylineLoop> loops, bool reversed)
{
    BrepFace face;
    face.surface = brep.surfaces.size();
    face.reversed = reversed;
    brep.surfaces.push_back(std::move(surface));
    for (PolylineLoop& loop : loops) {
        BrepCoedge coedge;
        coedge.polyline = brep.polylines.size();
        brep.polylines.push_back(std::move(loop.points));
        face.loops.push_back(brep.loops.size());
        brep.loops.push_back({{brep.coedges.size()}, loop.hole});
        brep.coedges.push_back(coedge);
    }
    brep.faces.push_back(std::move(face));
}

std::vector<PolylineLoop> rings_to_loops(const std::vector<std::vector<Vec3>>& rings, Vec3 offset, bool reverse)
{
    std::vector<PolylineLoop> out;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        PolylineLoop loop;
        // The first ring is the outer boundary and the later ones are holes, the order in which
        // add_loop collects them.
        loop.hole = i > 0;
        for (const Vec3& p : rings[i]) loop.points.push_back(p + offset);
        if (reverse) std::reverse(loop.points.begin(), loop.points.end());
        out.push_back(std::move(loop));
    }
    return out;
}

Vec2 xy(const CubicSegment& s, double t)
{
    const Vec3 p = evaluate_cubic_bezier(s, t);
    return {p.x, p.y};
}

// The surface of the wall swept from one profile segment.
std::optional<Surface> wall_surface(const CubicSegment& s, const ExtrusionSolid& record, const std::vector<Vec3>& bottom,
                                    Vec3 n, Vec3 x_axis, Vec3 y_axis, double right_angle)
{
    const Transform& place = record.placement;
    const Vec3 V = record.vector;
    static constexpr double kProbes[] = {0.0, 0.2, 0.4, 0.5, 0.6, 0.8, 1.0};
    const Vec2 start = xy(s, 0.0);
    double extent = 0.0;
    for (std::size_t k = 1; k < std::size(kProbes); ++k) {
        const Vec2 p = xy(s, kProbes[k]);
        extent = std::max(extent, std::hypot(p.x - start.x, p.y - start.y));
    }
    // Tolerance relative to the segment's size: an extent of 2 gives 2e-9.
    const double e = std::max(extent, kEpsilon) * 1e-9;

    if (is_straight_segment(s, e)) {
        const Vec3 D = bottom.back() - bottom.front();
        const Vec3 side = cross(D, V);
        // Written as negated comparisons so that NaN is refused too. A segment of no length, or
        // one parallel to the sweep, spans no plane.
        if (!(length(D) > 1e-30) || !(length(side) > 1e-30)) return std::nullopt;
        const Vec3 x = D / length(D);
        const Vec3 z = side / length(side);
        return Surface{Surface::Plane{Frame{bottom.front(), x, cross(z, x), z}}};
    }

    const double chord = distance(s.p3, s.p0);
    const bool long_chord = chord > e;
    // A segment that closes on itself has equal ends, which would leave only two distinct points
    // for the circle, so inner points at 0.2 and 0.8 are used instead.
    const Vec2 a = xy(s, long_chord ? 0.0 : 0.2), b = xy(s, 0.5), c = xy(s, long_chord ? 1.0 : 0.8);
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    // d is four times the signed area of the triangle abc, so it vanishes when the points lie on a
    // line. For (1,0), (0,1), (-1,0) it is 4, and the centre comes out at (0,0) with radius 1.
    if (std::fabs(d) >= kEpsilon) {
        const double aa = a.x * a.x + a.y * a.y, bb = b.x * b.x + b.y * b.y, cc = c.x * c.x + c.y * c.y;
        const Vec2 centre{(aa * (b.y - c.y) + bb * (c.y - a.y) + cc * (a.y - b.y)) / d,
                          (aa * (c.x - b.x) + bb * (a.x - c.x) + cc * (b.x - a.x)) / d};
        const double rho = std::hypot(a.x - centre.x, a.y - centre.y);
        // A circle swept at a slant is no right cylinder, so the sweep must also run along the
        // normal.
        bool circular = rho > e && right_angle <= 1e-9;
        // The circle passes through its three defining points by construction; the other probes
        // decide whether the curve follows it.
        for (const double t : kProbes) {
            const Vec2 p = xy(s, t);
            circular = circular && std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - rho) <= e;
        }
        if (circular) {
            const Vec3 origin = place.translation + place.x * centre.x + place.y * centre.y;
            return Surface{Surface::Cylinder{Frame{origin, x_axis, y_axis, n}, rho}};
        }
    }

    // The remaining walls keep the exact curve: placing the control points and keeping the weights
    // places the rational cubic itself. The knots are clamped, so it starts and ends at the
    // segment's end points.
    std::vector<Vec3> points;
    for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) points.push_back(place.translation + place.x * p.x + place.y * p.y);
    NurbsCurve curve = nurbs_curve_new(3, std::move(points), std::vector<double>{s.w0, s.w1, s.w2, s.w3},
                                       {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
    return Surface{Surface::Extrusion{Curve{std::move(curve)}, V}};
}

}  // namespace

std::optional<TrimmedBrep> extrusion_to_brep(const ExtrusionSolid& record, float quality)
{
    const Vec3 V = record.vector;
    const double L = length(V);
    // These negated tests also turn away NaN, which fails every ordinary comparison.
    if (!(record.twist == 0.0) || !(record.scale_x == 1.0) || !(record.scale_y == 1.0)) return std::nullopt;
    if (!(L < std::numeric_limits<double>::infinity()) || !(L >= kEpsilon)) return std::nullopt;
    if (!extrusion_profiles_usable(record)) return std::nullopt;
    const Transform& place = record.placement;
    const Vec3 n = normalized_or_z(place.z);
    const Vec3 x_axis = normalized_or_z(place.x);
    const Vec3 y_axis = normalized_or_z(place.y);
    const double side = dot(V, n);
    // 0 when the sweep runs along the normal either way, growing as it leans: 0.5 at 60 degrees.
    const double right_angle = 1.0 - std::fabs(dot(n, V / L));

    double extent = 0.0;
    {
        double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
        bool any = false;
        const auto grow = [&](const CubicProfile& loop) {
            for (const CubicSegment& s : loop) {
                for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) {
                    any = true;
                    min_x = std::min(min_x, p.x);
                    max_x = std::max(max_x, p.x);
                    min_y = std::min(min_y, p.y);
                    max_y = std::max(max_y, p.y);
                }
            }
        };
        grow(record.outer);
        for (const CubicProfile& hole : record.holes) grow(hole);
        // Without a segment the bounds are still infinite, so the extent is set to 0 instead.
        extent = any ? std::max(max_x - min_x, max_y - min_y) : 0.0;
    }
    // Faces share no edges, so a tessellation closes only where both faces of
    // an edge keep exactly its polyline's points: a span whose middle leaves a
    // curved wall by more than about a tenth of the chord tolerance gets points
    // of its own on the wall side. A tenth of it leaves nothing to refine.
    const double tol = std::max(0.1 * chord_tolerance_from_quality(quality, std::max(extent, kEpsilon)), 1e-12);

    TrimmedBrep brep;
    brep.refine_nurbs_only = true;  // assembled here, not read from a file
    std::vector<std::vector<Vec3>> cap_rings;
    // Sweeping against the normal turns the solid over, so the reversed flags of walls and caps
    // all switch together.
    const bool against = side < 0.0;
    const auto add_loop = [&](const CubicProfile& loop, bool is_outer) {
        std::vector<Vec3> cap;
        for (const CubicSegment& s : loop) {
            const std::vector<Vec3> samples = flatten_cubic_bezier(s, tol);
            if (samples.size() < 2) continue;
            std::vector<Vec3> bottom;
            bottom.reserve(samples.size());
            for (const Vec3& p : samples) bottom.push_back(place.translation + place.x * p.x + place.y * p.y);
            PolylineLoop wall{bottom, false};
            // Up one side and back along the other: samples b0, b1, b2 give b0, b1, b2, b2+V,
            // b1+V, b0+V.
            for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) wall.points.push_back(*it + V);
            add_polyline_face(brep, wall_surface(s, record, bottom, n, x_axis, y_axis, right_angle), {std::move(wall)},
                              against);
            // The last sample is left out because the next segment begins there. Four straight
            // sides of two samples each make a ring of four points.
            cap.insert(cap.end(), bottom.begin(), bottom.end() - 1);
        }
        if (cap.size() > 2) {
            cap_rings.push_back(std::move(cap));
            return true;
        }
        // Too few points for a ring is a failure only for the outer loop; a hole just adds no ring
        // to the caps.
        return !is_outer;
    };
    if (!add_loop(record.outer, true)) return std::nullopt;
    for (const CubicProfile& hole : record.holes) add_loop(hole, false);

    if (!cap_rings.empty()) {
        if (record.cap_start) {
            // The start cap faces away from the sweep, so both its ring order and its flag are the
            // opposite of the end cap's.
            add_polyline_face(brep, Surface{Surface::Plane{Frame{place.translation, x_axis, y_axis, n}}},
                              rings_to_loops(cap_rings, {}, true), !against);
        }
        if (record.cap_end) {
            add_polyline_face(brep, Surface{Surface::Plane{Frame{place.translation + V, x_axis, y_axis, n}}},
                              rings_to_loops(cap_rings, V, false), against);
        }
    }
    if (brep.faces.empty()) return std::nullopt;
    return brep;
}

}  // namespace morvalden
