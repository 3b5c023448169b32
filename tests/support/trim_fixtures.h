#pragma once
// B-reps built in code whose faces are bounded by trim loops, in the two ways
// readers deliver them: every coedge carrying its edge polyline and 3-D curve
// (TrimKind::polylines), or every coedge carrying a pcurve in its face's
// (u, v) with its end vertices in coedge_ends (TrimKind::pcurves). Edge ids are
// shared by the uses of an edge; vertices are exact points shared bit for bit
// by every polyline and end-point entry that touches them.
//
// Pcurves run in loop direction (reversed stays 0 on pcurve-traced coedges).
// Degenerate coedges at poles and apexes carry no edge id.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/frame_coordinates.h"
#include "support/brep_fixtures.h"
#include "support/surface_fixtures.h"

namespace morvalden::test {

enum class TrimKind { polylines, pcurves };

inline const char* trim_kind_name(TrimKind k) { return k == TrimKind::polylines ? "polylines" : "pcurves"; }

// A straight pcurve between two (u, v) points, over [0, 1].
inline Curve uv_line(Vec2 a, Vec2 b) { return Curve{Curve::Line{{a.x, a.y, 0.0}, {b.x, b.y, 0.0}}}; }

class TrimBrepBuilder {
public:
    explicit TrimBrepBuilder(TrimKind kind) : kind_(kind) {}

    std::uint64_t add_surface(Surface s)
    {
        brep_.surfaces.emplace_back(std::move(s));
        return brep_.surfaces.size() - 1;
    }

    // An edge with its curve and its polyline (first and last point: its vertices).
    std::uint64_t add_edge(Curve curve, std::vector<Vec3> polyline)
    {
        edges_.push_back({brep_.curves.size(), brep_.polylines.size()});
        brep_.curves.push_back(std::move(curve));
        brep_.polylines.push_back(std::move(polyline));
        return edges_.size() - 1;
    }

    void begin_face(std::uint64_t surface, bool reversed = false)
    {
        brep_.faces.push_back({surface, {}, reversed});
    }

    void begin_loop(bool hole = false)
    {
        brep_.faces.back().loops.push_back(brep_.loops.size());
        brep_.loops.push_back({{}, hole});
    }

    // A use of edge e in the current loop, along its polyline or against it,
    // with the pcurve that runs in loop direction over [t0, t1].
    void add_use(std::uint64_t e, bool backward, Curve pcurve, double t0 = 0.0, double t1 = 1.0)
    {
        BrepCoedge c;
        c.edge = e;
        c.curve = edges_[e].curve;
        const std::vector<Vec3>& p = brep_.polylines[edges_[e].polyline];
        if (kind_ == TrimKind::polylines) {
            c.polyline = edges_[e].polyline;
            c.reversed = backward;
        } else {
            add_pcurve(c, std::move(pcurve), t0, t1, backward ? p.back() : p.front(), backward ? p.front() : p.back());
        }
        push(c);
    }

    // A degenerate coedge collapsed onto one point (a pole or an apex), without
    // an edge id, whose pcurve runs along the collapsed parameter line.
    void add_pole(Vec3 point, Curve pcurve, double t0 = 0.0, double t1 = 1.0)
    {
        BrepCoedge c;
        if (kind_ == TrimKind::polylines) {
            c.polyline = brep_.polylines.size();
            brep_.polylines.push_back({point, point});
        } else {
            add_pcurve(c, std::move(pcurve), t0, t1, point, point);
        }
        push(c);
    }

    TrimmedBrep take() { return std::move(brep_); }

private:
    struct Edge {
        std::uint64_t curve;
        std::uint64_t polyline;
    };

    void add_pcurve(BrepCoedge& c, Curve pcurve, double t0, double t1, Vec3 start, Vec3 end)
    {
        c.pcurve = brep_.pcurves.size();
        brep_.pcurves.emplace_back(std::move(pcurve));
        c.pcurve_t0 = t0;
        c.pcurve_t1 = t1;
        brep_.coedge_ends[brep_.coedges.size()] = {start, end};
    }

    void push(const BrepCoedge& c)
    {
        brep_.loops.back().coedges.push_back(brep_.coedges.size());
        brep_.coedges.push_back(c);
    }

    TrimKind kind_;
    TrimmedBrep brep_;
    std::vector<Edge> edges_;
};

// n + 1 points of the circle of the radius about z at height z, from angle a0 to
// a1; the first and last points are `vertex` exactly (a full circle starts and
// ends on it).
inline std::vector<Vec3> circle_polyline(double radius, double z, double a0, double a1, std::size_t n, Vec3 first,
                                         Vec3 last)
{
    std::vector<Vec3> p;
    p.push_back(first);
    for (std::size_t i = 1; i < n; ++i) {
        const double a = a0 + (a1 - a0) * static_cast<double>(i) / static_cast<double>(n);
        p.push_back({radius * std::cos(a), radius * std::sin(a), z});
    }
    p.push_back(last);
    return p;
}

inline Curve circle_curve(double radius, double z, double a0 = -kPi, double a1 = kPi)
{
    Frame f;
    f.origin = {0.0, 0.0, z};
    return Curve{Curve::Circle{radius, a0, a1, f}};
}

// The unit cube's six planar faces; each pcurve is the edge in its plane's frame coordinates.
inline TrimmedBrep box_trim_brep(TrimKind kind)
{
    const PolygonFaces box = box_polygons({0, 0, 0}, {1, 1, 1});
    TrimBrepBuilder b(kind);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edge_ends;
    const auto edge_of = [&](std::uint32_t p, std::uint32_t q) -> std::pair<std::uint64_t, bool> {
        for (std::size_t e = 0; e < edge_ends.size(); ++e) {
            if (edge_ends[e] == std::pair{p, q}) return {e, false};
            if (edge_ends[e] == std::pair{q, p}) return {e, true};
        }
        edge_ends.push_back({p, q});
        return {b.add_edge(Curve{Curve::Line{box.points[p], box.points[q]}}, {box.points[p], box.points[q]}), false};
    };
    for (const auto& ring : box.faces) {
        const Surface plane = polygon_plane(box.points, ring);
        const Frame& f = plane.as<Surface::Plane>()->frame;
        b.begin_face(b.add_surface(plane));
        b.begin_loop();
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const std::uint32_t p = ring[k], q = ring[(k + 1) % ring.size()];
            const auto [e, backward] = edge_of(p, q);
            const Vec3 a = frame_coordinates(f, box.points[p]), c = frame_coordinates(f, box.points[q]);
            b.add_use(e, backward, uv_line({a.x, a.y}, {c.x, c.y}));
        }
    }
    return b.take();
}

// A capped cylinder about z from 0 to the height; its side face is cut open
// along a seam edge at angle pi (the vertices (-r, 0, 0) and (-r, 0, h)).
inline TrimmedBrep cylinder_trim_brep(TrimKind kind, double radius = 1.0, double height = 2.0,
                                      std::size_t circle_points = 8)
{
    const Vec3 v0{-radius, 0.0, 0.0}, v1{-radius, 0.0, height};
    TrimBrepBuilder b(kind);
    const std::uint64_t bottom = b.add_edge(circle_curve(radius, 0.0), circle_polyline(radius, 0.0, -kPi, kPi, circle_points, v0, v0));
    const std::uint64_t top =
        b.add_edge(circle_curve(radius, height), circle_polyline(radius, height, -kPi, kPi, circle_points, v1, v1));
    const std::uint64_t seam = b.add_edge(Curve{Curve::Line{v0, v1}}, {v0, v1});

    b.begin_face(b.add_surface(standard_cylinder(radius)));
    b.begin_loop();
    b.add_use(bottom, false, uv_line({-kPi, 0}, {kPi, 0}));
    b.add_use(seam, false, uv_line({kPi, 0}, {kPi, height}));
    b.add_use(top, true, uv_line({kPi, height}, {-kPi, height}));
    b.add_use(seam, true, uv_line({-kPi, height}, {-kPi, 0}));

    const Curve unit_circle = circle_curve(radius, 0.0);
    b.begin_face(b.add_surface(standard_plane()), true);
    b.begin_loop();
    b.add_use(bottom, true, unit_circle, kPi, -kPi);
    Frame top_frame;
    top_frame.origin = {0, 0, height};
    b.begin_face(b.add_surface(Surface{Surface::Plane{top_frame}}));
    b.begin_loop();
    b.add_use(top, false, unit_circle, -kPi, kPi);
    return b.take();
}

// A whole sphere as one face: a seam meridian at angle pi from the south to the
// north pole, used twice, and a degenerate coedge at each pole.
inline TrimmedBrep sphere_trim_brep(TrimKind kind, double radius = 1.0, std::size_t meridian_points = 8)
{
    const Vec3 south{0, 0, -radius}, north{0, 0, radius};
    std::vector<Vec3> meridian{south};
    for (std::size_t i = 1; i < meridian_points; ++i) {
        const double v = -kPi / 2 + kPi * static_cast<double>(i) / static_cast<double>(meridian_points);
        meridian.push_back({-radius * std::cos(v), 0.0, radius * std::sin(v)});
    }
    meridian.push_back(north);
    Frame f;
    f.x_axis = {-1, 0, 0};
    f.y_axis = {0, 0, 1};
    f.z_axis = {0, 1, 0};
    TrimBrepBuilder b(kind);
    const std::uint64_t seam = b.add_edge(Curve{Curve::Circle{radius, -kPi / 2, kPi / 2, f}}, meridian);
    b.begin_face(b.add_surface(standard_sphere(radius)));
    b.begin_loop();
    b.add_use(seam, false, uv_line({kPi, -kPi / 2}, {kPi, kPi / 2}));
    b.add_pole(north, uv_line({kPi, kPi / 2}, {-kPi, kPi / 2}));
    b.add_use(seam, true, uv_line({-kPi, kPi / 2}, {-kPi, -kPi / 2}));
    b.add_pole(south, uv_line({-kPi, -kPi / 2}, {kPi, -kPi / 2}));
    return b.take();
}

// A cone from the base circle of the radius at z = 0 up to its apex at the
// height, cut open along a seam at angle pi, with a degenerate coedge at the
// apex; and its base disc.
inline TrimmedBrep cone_trim_brep(TrimKind kind, double radius = 1.0, double height = 1.0,
                                  std::size_t circle_points = 8)
{
    const Vec3 v0{-radius, 0.0, 0.0}, apex{0.0, 0.0, height};
    TrimBrepBuilder b(kind);
    const std::uint64_t base =
        b.add_edge(circle_curve(radius, 0.0), circle_polyline(radius, 0.0, -kPi, kPi, circle_points, v0, v0));
    const std::uint64_t seam = b.add_edge(Curve{Curve::Line{v0, apex}}, {v0, apex});
    b.begin_face(b.add_surface(standard_cone(radius, -std::atan(radius / height))));
    b.begin_loop();
    b.add_use(base, false, uv_line({-kPi, 0}, {kPi, 0}));
    b.add_use(seam, false, uv_line({kPi, 0}, {kPi, height}));
    b.add_pole(apex, uv_line({kPi, height}, {-kPi, height}));
    b.add_use(seam, true, uv_line({-kPi, height}, {-kPi, 0}));
    b.begin_face(b.add_surface(standard_plane()), true);
    b.begin_loop();
    b.add_use(base, true, circle_curve(radius, 0.0), kPi, -kPi);
    return b.take();
}

// The NURBS tube (closed in u over [0, 1], seam at angle 0) from z = 0 to the
// height with NURBS circle edges, a seam line, and two planar caps.
inline TrimmedBrep nurbs_tube_trim_brep(TrimKind kind, double radius = 1.0, double height = 1.0,
                                        std::size_t circle_points = 8)
{
    const Vec3 v0{radius, 0.0, 0.0}, v1{radius, 0.0, height};
    TrimBrepBuilder b(kind);
    const std::uint64_t bottom =
        b.add_edge(Curve{nurbs_circle(radius, 0.0)}, circle_polyline(radius, 0.0, 0.0, 2 * kPi, circle_points, v0, v0));
    const std::uint64_t top = b.add_edge(Curve{nurbs_circle(radius, height)},
                                         circle_polyline(radius, height, 0.0, 2 * kPi, circle_points, v1, v1));
    const std::uint64_t seam = b.add_edge(Curve{Curve::Line{v0, v1}}, {v0, v1});
    b.begin_face(b.add_surface(nurbs_tube(radius, height)));
    b.begin_loop();
    b.add_use(bottom, false, uv_line({0, 0}, {1, 0}));
    b.add_use(seam, false, uv_line({1, 0}, {1, 1}));
    b.add_use(top, true, uv_line({1, 1}, {0, 1}));
    b.add_use(seam, true, uv_line({0, 1}, {0, 0}));
    b.begin_face(b.add_surface(standard_plane()), true);
    b.begin_loop();
    b.add_use(bottom, true, circle_curve(radius, 0.0), 2 * kPi, 0.0);
    Frame top_frame;
    top_frame.origin = {0, 0, height};
    b.begin_face(b.add_surface(Surface{Surface::Plane{top_frame}}));
    b.begin_loop();
    b.add_use(top, false, circle_curve(radius, 0.0), 0.0, 2 * kPi);
    return b.take();
}

// `count` cylinder bands stacked along z, band k from z = k to k + 1 on its own
// cylinder surface, consecutive bands sharing their circle edge, each band cut
// open by its own seam at angle pi; no caps.
inline TrimmedBrep stacked_cylinders_trim_brep(TrimKind kind, std::size_t count, double radius = 1.0,
                                               std::size_t circle_points = 8)
{
    TrimBrepBuilder b(kind);
    std::vector<std::uint64_t> circles;
    for (std::size_t k = 0; k <= count; ++k) {
        const double z = static_cast<double>(k);
        const Vec3 v{-radius, 0.0, z};
        circles.push_back(b.add_edge(circle_curve(radius, z), circle_polyline(radius, z, -kPi, kPi, circle_points, v, v)));
    }
    for (std::size_t k = 0; k < count; ++k) {
        const double z0 = static_cast<double>(k), z1 = z0 + 1.0;
        const Vec3 a{-radius, 0.0, z0}, c{-radius, 0.0, z1};
        const std::uint64_t seam = b.add_edge(Curve{Curve::Line{a, c}}, {a, c});
        Frame f;
        f.origin = {0, 0, z0};
        b.begin_face(b.add_surface(Surface{Surface::Cylinder{f, radius}}));
        b.begin_loop();
        b.add_use(circles[k], false, uv_line({-kPi, 0}, {kPi, 0}));
        b.add_use(seam, false, uv_line({kPi, 0}, {kPi, 1}));
        b.add_use(circles[k + 1], true, uv_line({kPi, 1}, {-kPi, 1}));
        b.add_use(seam, true, uv_line({-kPi, 1}, {-kPi, 0}));
    }
    return b.take();
}

}  // namespace morvalden::test
