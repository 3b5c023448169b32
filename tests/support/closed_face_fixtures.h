#pragma once
// B-reps built in code whose faces lie on closed surfaces and need the seam
// and pole handling of the face boundary builder: a cylinder band with a hole
// in its wall, a cone whose apex lies inside its face, a sphere zone, a
// sphere drilled through, a torus cut into two rings, and a whole sphere and
// torus given as faces without loops. Except for the last two, every edge is
// used by two faces, so the B-reps are closed.
//
// Built with TrimBrepBuilder (support/trim_fixtures.h), in either trim kind,
// except the drilled sphere: its sphere face has only holes, which the
// builder turns into a face only when the kernel's trim flag says how the
// loops are oriented, so it carries edge polylines and that flag.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden::test {

// origin + r (cos t x + sin t y) of a frame.
inline Vec3 frame_circle_point(const Frame& f, double r, double t)
{
    return f.origin + r * (std::cos(t) * f.x_axis + std::sin(t) * f.y_axis);
}

// n + 1 points of the circle from angle a0 to a1; the ends are `first` and
// `last` exactly, so that every edge meeting there shares the same vertex.
inline std::vector<Vec3> frame_circle_polyline(const Frame& f, double r, double a0, double a1, std::size_t n,
                                               Vec3 first, Vec3 last)
{
    std::vector<Vec3> p{first};
    for (std::size_t i = 1; i < n; ++i)
        p.push_back(frame_circle_point(f, r, a0 + (a1 - a0) * static_cast<double>(i) / static_cast<double>(n)));
    p.push_back(last);
    return p;
}

inline Frame frame_at_height(double z)
{
    Frame f;
    f.origin = {0.0, 0.0, z};
    return f;
}

// A full circle about z at height z, its vertex at angle pi, as an edge.
inline std::uint64_t add_full_circle(TrimBrepBuilder& b, double radius, double z, std::size_t n = 16)
{
    const Vec3 v{-radius, 0.0, z};
    return b.add_edge(circle_curve(radius, z), circle_polyline(radius, z, -kPi, kPi, n, v, v));
}

// A disc of the plane z = height bounded by a full circle edge, facing +z
// (used forwards) or -z (reversed, used backwards).
inline void add_disc(TrimBrepBuilder& b, std::uint64_t circle, double radius, double z, bool facing_down)
{
    b.begin_face(b.add_surface(Surface{Surface::Plane{frame_at_height(z)}}), facing_down);
    b.begin_loop();
    const Curve c = circle_curve(radius, 0.0);
    if (facing_down) {
        b.add_use(circle, true, c, kPi, -kPi);
    } else {
        b.add_use(circle, false, c, -kPi, kPi);
    }
}

// A cylinder of radius 1 from z = 0 to 2 whose side face is bounded by its two
// end circles (no seam edge) and has a hole straddling the seam angle pi,
// u in (pi - 0.4, pi + 0.4), v in (0.8, 1.2); the hole is filled by a patch
// face on a second copy of the cylinder. Two discs close it.
inline TrimmedBrep cylinder_band_with_hole_brep(TrimKind kind)
{
    const double a = kPi - 0.4, c = kPi + 0.4, lo = 0.8, hi = 1.2;
    TrimBrepBuilder b(kind);
    const std::uint64_t bottom = add_full_circle(b, 1.0, 0.0), top = add_full_circle(b, 1.0, 2.0);
    const Vec3 pa_lo = frame_circle_point(frame_at_height(lo), 1.0, a), pc_lo = frame_circle_point(frame_at_height(lo), 1.0, c);
    const Vec3 pa_hi = frame_circle_point(frame_at_height(hi), 1.0, a), pc_hi = frame_circle_point(frame_at_height(hi), 1.0, c);
    const std::uint64_t arc_lo = b.add_edge(circle_curve(1.0, lo, a, c),
                                            frame_circle_polyline(frame_at_height(lo), 1.0, a, c, 6, pa_lo, pc_lo));
    const std::uint64_t arc_hi = b.add_edge(circle_curve(1.0, hi, a, c),
                                            frame_circle_polyline(frame_at_height(hi), 1.0, a, c, 6, pa_hi, pc_hi));
    const std::uint64_t line_a = b.add_edge(Curve{Curve::Line{pa_lo, pa_hi}}, {pa_lo, pa_hi});
    const std::uint64_t line_c = b.add_edge(Curve{Curve::Line{pc_lo, pc_hi}}, {pc_lo, pc_hi});

    b.begin_face(b.add_surface(standard_cylinder(1.0)));
    b.begin_loop();
    b.add_use(bottom, false, uv_line({-kPi, 0}, {kPi, 0}));
    b.begin_loop(true);
    b.add_use(top, true, uv_line({kPi, 2}, {-kPi, 2}));
    b.begin_loop(true);  // clockwise in (u, v)
    b.add_use(line_a, false, uv_line({a, lo}, {a, hi}));
    b.add_use(arc_hi, false, uv_line({a, hi}, {c, hi}));
    b.add_use(line_c, true, uv_line({c, hi}, {c, lo}));
    b.add_use(arc_lo, true, uv_line({c, lo}, {a, lo}));

    b.begin_face(b.add_surface(standard_cylinder(1.0)));
    b.begin_loop();
    b.add_use(arc_lo, false, uv_line({a, lo}, {c, lo}));
    b.add_use(line_c, false, uv_line({c, lo}, {c, hi}));
    b.add_use(arc_hi, true, uv_line({c, hi}, {a, hi}));
    b.add_use(line_a, true, uv_line({a, hi}, {a, lo}));

    add_disc(b, bottom, 1.0, 0.0, true);
    add_disc(b, top, 1.0, 2.0, false);
    return b.take();
}

// A cone of base radius 1 at z = 0 narrowing to its apex at z = 1, its face
// bounded by the base circle alone (the apex lies inside the face), on its
// base disc.
inline TrimmedBrep cone_with_inner_apex_brep(TrimKind kind)
{
    TrimBrepBuilder b(kind);
    const std::uint64_t base = add_full_circle(b, 1.0, 0.0);
    b.begin_face(b.add_surface(standard_cone(1.0, -std::atan(1.0))));
    b.begin_loop();
    b.add_use(base, false, uv_line({-kPi, 0}, {kPi, 0}));
    add_disc(b, base, 1.0, 0.0, true);
    return b.take();
}

// The zone of the unit sphere between the latitudes -0.5 and 0.7, bounded by
// two circle loops, closed by two discs.
inline TrimmedBrep sphere_zone_brep(TrimKind kind)
{
    const double v1 = -0.5, v2 = 0.7;
    TrimBrepBuilder b(kind);
    const std::uint64_t low = add_full_circle(b, std::cos(v1), std::sin(v1));
    const std::uint64_t high = add_full_circle(b, std::cos(v2), std::sin(v2));
    b.begin_face(b.add_surface(standard_sphere(1.0)));
    b.begin_loop();
    b.add_use(low, false, uv_line({-kPi, v1}, {kPi, v1}));
    b.begin_loop(true);
    b.add_use(high, true, uv_line({kPi, v2}, {-kPi, v2}));
    add_disc(b, low, std::cos(v1), std::sin(v1), true);
    add_disc(b, high, std::cos(v2), std::sin(v2), false);
    return b.take();
}

// The unit sphere drilled through along x by a hole of radius 0.4: the sphere
// face has the two hole circles as its only loops (clockwise seen from
// outside), the bore is a cylinder face about x facing its axis.
inline TrimmedBrep drilled_sphere_brep()
{
    const double rd = 0.4, c = std::sqrt(1.0 - rd * rd);
    TrimBrepBuilder b(TrimKind::polylines);
    Frame ring[2];
    std::uint64_t circles[2];
    for (int k = 0; k < 2; ++k) {
        ring[k].origin = {k == 0 ? -c : c, 0.0, 0.0};
        ring[k].x_axis = {0, 1, 0};
        ring[k].y_axis = {0, 0, 1};
        ring[k].z_axis = {1, 0, 0};
        const Vec3 v{ring[k].origin.x, -rd, 0.0};
        circles[k] = b.add_edge(Curve{Curve::Circle{rd, -kPi, kPi, ring[k]}},
                                frame_circle_polyline(ring[k], rd, -kPi, kPi, 16, v, v));
    }
    // Polyline-traced coedges: the pcurves handed to add_use are not stored.
    const Curve unused = uv_line({0, 0}, {0, 0});
    b.begin_face(b.add_surface(standard_sphere(1.0)));
    b.begin_loop(true);
    b.add_use(circles[0], false, unused);
    b.begin_loop(true);
    b.add_use(circles[1], true, unused);
    // The bore: u the angle about x from y towards z, v along x from x = -c.
    Frame bore = ring[0];
    b.begin_face(b.add_surface(Surface{Surface::Cylinder{bore, rd}}), true);
    b.begin_loop();
    b.add_use(circles[0], true, unused);
    b.begin_loop(true);
    b.add_use(circles[1], false, unused);
    TrimmedBrep brep = b.take();
    brep.trim_flag = true;
    return brep;
}

// A torus (major radius 3, minor 1) cut along the circles v = -1 and v = 1
// into an outer ring (v in [-1, 1]) and an inner ring (v in [1, 2 pi - 1]).
inline TrimmedBrep torus_rings_brep(TrimKind kind)
{
    const double big = 3.0, small = 1.0;
    TrimBrepBuilder b(kind);
    const std::uint64_t below = add_full_circle(b, big + small * std::cos(-1.0), small * std::sin(-1.0));
    const std::uint64_t above = add_full_circle(b, big + small * std::cos(1.0), small * std::sin(1.0));
    const Surface torus{Surface::Torus{Frame{}, big, small}};
    b.begin_face(b.add_surface(torus));
    b.begin_loop();
    b.add_use(below, false, uv_line({-kPi, -1}, {kPi, -1}));
    b.begin_loop();
    b.add_use(above, true, uv_line({kPi, 1}, {-kPi, 1}));
    b.begin_face(b.add_surface(torus));
    b.begin_loop();
    b.add_use(above, false, uv_line({-kPi, 1}, {kPi, 1}));
    b.begin_loop();
    b.add_use(below, true, uv_line({kPi, 2 * kPi - 1}, {-kPi, 2 * kPi - 1}));
    return b.take();
}

// `count` cylinder bands of radius 1 stacked along z, band k from z = k to
// k + 1 on its own cylinder, each bounded by its two circles (no seam edge),
// consecutive bands sharing a circle; no caps.
inline TrimmedBrep stacked_bands_brep(TrimKind kind, std::size_t count)
{
    TrimBrepBuilder b(kind);
    std::vector<std::uint64_t> circles;
    for (std::size_t k = 0; k <= count; ++k) circles.push_back(add_full_circle(b, 1.0, static_cast<double>(k)));
    for (std::size_t k = 0; k < count; ++k) {
        b.begin_face(b.add_surface(Surface{Surface::Cylinder{frame_at_height(static_cast<double>(k)), 1.0}}));
        b.begin_loop();
        b.add_use(circles[k], false, uv_line({-kPi, 0}, {kPi, 0}));
        b.begin_loop(true);
        b.add_use(circles[k + 1], true, uv_line({kPi, 1}, {-kPi, 1}));
    }
    return b.take();
}

// One face without loops on the surface: bounded by the surface's domain.
inline TrimmedBrep whole_surface_brep(Surface surface)
{
    TrimmedBrep b;
    b.surfaces.emplace_back(std::move(surface));
    b.faces.push_back({0, {}, false});
    return b;
}

}  // namespace morvalden::test
