/*
 * Converts curve and surface records into core geometry, one record at a time. Trimmed wrappers
 * are peeled off first, then the innermost kind decides the result; swept surfaces convert their
 * profile through the curve path. A record that cannot be carried over yields no value, and the
 * reason goes into the caller's list of notes, once per text. Two helpers serve the faces built on
 * these surfaces: one detects left-handed frames, the other rescales parameter-space curves on
 * cones.
 */
#include "occ_brep_reader/occ_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Gives nothing for a vector too short to have a direction, and for a NaN length, which fails the
// comparison; callers choose their own fallback with value_or.
std::optional<Vec3> unit(Vec3 v) noexcept
{
    const double l = length(v);
    if (l > 1e-30) return v / l;
    return std::nullopt;
}

// Any unit vector perpendicular to the unit vector z.
Vec3 perpendicular_to(Vec3 z) noexcept
{
    // The seed must not be nearly parallel to z, or the cross product would vanish. For z = (1, 0,
    // 0) the seed is (0, 1, 0), the inner product (0, 0, 1) and the result (0, 1, 0).
    const Vec3 seed = std::fabs(z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    return unit(cross(cross(z, seed), z)).value_or(Vec3{0.0, 0.0, 1.0});
}

Frame frame_of(const OccAxes& a) noexcept { return frame_from_occ_axes(a.origin, a.axis, a.x_direction); }

// Elementary surfaces may be placed left-handed: their second parameter turns
// from x towards the written y direction, which need not be z x x.
Frame surface_frame_of(const OccAxes& a) noexcept
{
    Frame f = frame_of(a);
    // A y direction without length leaves the right-handed y of frame_of in place.
    f.y_axis = unit(a.y_direction).value_or(f.y_axis);
    return f;
}

// Peels off nested trims and drops their ranges; a range that matters has to come from the caller.
// The result refers into the record, which must outlive it.
const OccCurve& innermost_occ_curve(const OccCurve& record) noexcept
{
    const OccCurve* c = &record;
    while (const auto* t = std::get_if<OccCurve::Trimmed>(&c->kind)) c = &*t->basis;
    return *c;
}

const OccSurface& innermost_occ_surface(const OccSurface& record) noexcept
{
    const OccSurface* s = &record;
    while (const auto* t = std::get_if<OccSurface::Trimmed>(&s->kind)) s = &*t->basis;
    return *s;
}

// Scales the second parameter only: in a parameter-space curve x is u and y is v.
Vec3 scale_v(Vec3 p, double factor) noexcept { return {p.x, p.y * factor, p.z}; }

// An arc of a parabola or hyperbola between two parameters is exactly one
// rational quadratic: the end points, the meeting point of their tangents and
// its weight. The parabola keeps the file's parameter (it is quadratic in it);
// the hyperbola's arc has the same ends and shape, with a different parameter
// inside. A refused arc (no range, or too long to weigh) gives none.
std::optional<Curve> quadratic_arc(Vec3 p0, Vec3 p1, double w1, Vec3 p2, double t0, double t1)
{
    // Written as !(t1 > t0) so that a NaN bound is refused along with an empty or reversed range.
    if (!std::isfinite(w1) || !(t1 > t0) || !std::isfinite(t1 - t0)) return std::nullopt;
    // Triple knots at both ends make a single quadratic span that starts at p0 and ends at p2.
    return Curve{nurbs_curve_new(2, {p0, p1, p2}, std::vector<double>{1.0, w1, 1.0}, {t0, t0, t0, t1, t1, t1})};
}

std::optional<Curve> parabola_arc(const OccCurve::Parabola& p, double t0, double t1)
{
    const Frame f = frame_of(p.axes);
    const double k = 1.0 / (4.0 * p.focal_length);
    const auto point = [&](double t) { return f.origin + f.x_axis * (t * t * k) + f.y_axis * t; };
    const Vec3 tangent0 = f.x_axis * (2.0 * t0 * k) + f.y_axis;
    // Going half the range along the first tangent reaches the point where both end tangents meet.
    // With focal length 0.25, k is 1; from t = 0 to 2 the arc runs from (0, 0) to (4, 2) in the
    // frame, and the middle point is (0, 1). Weight 1 makes it a plain polynomial arc.
    return quadratic_arc(point(t0), point(t0) + tangent0 * ((t1 - t0) * 0.5), 1.0, point(t1), t0, t1);
}

std::optional<Curve> hyperbola_arc(const OccCurve::Hyperbola& h, double t0, double t1)
{
    const Frame f = frame_of(h.axes);
    const auto point = [&](double t) {
        return f.origin + f.x_axis * (h.major_radius * std::cosh(t)) + f.y_axis * (h.minor_radius * std::sinh(t));
    };
    const double half = 0.5 * (t1 - t0), mid = 0.5 * (t0 + t1);
    // The weight grows exponentially with the range; once cosh overflows to infinity,
    // quadratic_arc refuses the arc.
    const double w = std::cosh(half);
    // The end tangents meet at the curve's formula taken at the middle parameter and divided by
    // the weight. For a range from -t to t that is major_radius / cosh(t) on the x axis.
    const Vec3 middle = f.origin + f.x_axis * (h.major_radius * std::cosh(mid) / w) +
                        f.y_axis * (h.minor_radius * std::sinh(mid) / w);
    return quadratic_arc(point(t0), middle, w, point(t1), t0, t1);
}

}  // namespace

void note_unconverted(std::vector<std::string>& notes, std::string text)
{
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

Frame frame_from_occ_axes(Vec3 origin, Vec3 axis, Vec3 x_direction) noexcept
{
    Frame f;
    f.origin = origin;
    f.z_axis = unit(axis).value_or(Vec3{0.0, 0.0, 1.0});
    f.x_axis = unit(x_direction).value_or(perpendicular_to(f.z_axis));
    // When x is not perpendicular to z, this y is shorter than a unit vector. Conics use it as it
    // is; surface_frame_of puts the written y direction in its place.
    f.y_axis = cross(f.z_axis, f.x_axis);
    return f;
}

std::optional<Curve> convert_occ_curve(const OccCurve& record, std::optional<std::pair<double, double>> range,
                                       std::vector<std::string>& notes)
{
    const OccCurve& c = innermost_occ_curve(record);
    const auto [first, last] = range.value_or(std::pair<double, double>{0.0, kTwoPi});
    if (const auto* l = std::get_if<OccCurve::Line>(&c.kind)) {
        // The segment is evaluated from 0 to 1, not over the record's range: a range of 2 to 5
        // gives the points origin + 2 * direction and origin + 5 * direction, at parameters 0 and
        // 1.
        const auto [a, b] = range.value_or(std::pair<double, double>{0.0, 1.0});
        return Curve{Curve::Line{l->origin + l->direction * a, l->origin + l->direction * b}};
    }
    if (const auto* k = std::get_if<OccCurve::Circle>(&c.kind)) {
        return Curve{Curve::Circle{k->radius, first, last, frame_of(k->axes)}};
    }
    if (const auto* e = std::get_if<OccCurve::Ellipse>(&c.kind)) {
        return Curve{Curve::Ellipse{e->major_radius, e->minor_radius, first, last, frame_of(e->axes)}};
    }
    // The range is not applied to a B-spline: the whole curve comes back, and the caller has to
    // keep to its part.
    if (const auto* n = std::get_if<OccCurve::Nurbs>(&c.kind)) return Curve{*n};
    if (const auto* p = std::get_if<OccCurve::Parabola>(&c.kind)) {
        if (range) {
            // A refused arc falls through to the note below, as does a parabola without a range.
            if (std::optional<Curve> arc = parabola_arc(*p, range->first, range->second)) return arc;
        }
        note_unconverted(notes, "parabola");
    } else if (const auto* h = std::get_if<OccCurve::Hyperbola>(&c.kind)) {
        if (range) {
            if (std::optional<Curve> arc = hyperbola_arc(*h, range->first, range->second)) return arc;
        }
        note_unconverted(notes, "hyperbola");
    } else {
        // All kinds not tested above end here under this one name.
        note_unconverted(notes, "offset curve");
    }
    return std::nullopt;
}

std::optional<Surface> convert_occ_surface(const OccSurface& record, std::vector<std::string>& notes)
{
    const OccSurface& s = innermost_occ_surface(record);
    return std::visit(
        [&](const auto& v) -> std::optional<Surface> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, OccSurface::Plane>) {
                return Surface{Surface::Plane{surface_frame_of(v.axes)}};
            } else if constexpr (std::is_same_v<T, OccSurface::Cylinder>) {
                return Surface{Surface::Cylinder{surface_frame_of(v.axes), v.radius}};
            } else if constexpr (std::is_same_v<T, OccSurface::Cone>) {
                return Surface{Surface::Cone{surface_frame_of(v.axes), v.radius, v.semi_angle}};
            } else if constexpr (std::is_same_v<T, OccSurface::Sphere>) {
                return Surface{Surface::Sphere{surface_frame_of(v.axes), v.radius}};
            } else if constexpr (std::is_same_v<T, OccSurface::Torus>) {
                return Surface{Surface::Torus{surface_frame_of(v.axes), v.major_radius, v.minor_radius}};
            } else if constexpr (std::is_same_v<T, OccSurface::Extrusion>) {
                // The profile is converted without a range: a line spans one direction vector, a
                // circle is a full turn, and a parabola or hyperbola is refused, which leaves the
                // surface refused too, with the curve's note.
                std::optional<Curve> profile = convert_occ_curve(v.basis, std::nullopt, notes);
                if (!profile) return std::nullopt;
                return Surface{Surface::Extrusion{std::move(*profile), v.direction}};
            } else if constexpr (std::is_same_v<T, OccSurface::Revolution>) {
                std::optional<Curve> profile = convert_occ_curve(v.basis, std::nullopt, notes);
                if (!profile) return std::nullopt;
                // Read the domain before the profile is moved into the surface below.
                const auto domain = try_curve_domain(*profile).value_or(std::pair<double, double>{0.0, 1.0});
                Surface::Revolution r;
                r.profile = std::move(*profile);
                r.axis_origin = v.point;
                r.axis_direction = unit(v.direction).value_or(Vec3{0.0, 0.0, 1.0});
                r.curve_range = {domain.first, domain.second};
                // Both ranges are the same full turn, so the surface's angular parameter is the
                // angle itself.
                r.angle_parameter_range = {0.0, kTwoPi};
                r.angle_range = {0.0, kTwoPi};
                r.swapped = false;
                return Surface{std::move(r)};
            } else if constexpr (std::is_same_v<T, OccSurface::Nurbs>) {
                return Surface{v};
            } else if constexpr (std::is_same_v<T, OccSurface::Offset>) {
                note_unconverted(notes, "offset surface");
                return std::nullopt;
            } else {
                return std::nullopt;  // trimmed layers were stripped above
            }
        },
        s.kind);
}

bool occ_frame_is_indirect(const Surface& surface) noexcept
{
    const Frame* f = nullptr;
    if (const auto* p = surface.as<Surface::Plane>()) f = &p->frame;
    if (const auto* c = surface.as<Surface::Cylinder>()) f = &c->frame;
    if (const auto* c = surface.as<Surface::Cone>()) f = &c->frame;
    if (const auto* s = surface.as<Surface::Sphere>()) f = &s->frame;
    if (const auto* t = surface.as<Surface::Torus>()) f = &t->frame;
    // The triple product is negative for a left-handed frame: x = (1, 0, 0), y = (0, -1, 0), z =
    // (0, 0, 1) gives -1. Surfaces of other kinds leave f null and count as direct.
    return f && dot(cross(f->x_axis, f->y_axis), f->z_axis) < 0.0;
}

Curve occ_cone_pcurve(Curve pcurve, double semi_angle)
{
    // At a half-angle of 60 degrees the factor is 0.5, so a slant distance of 4 becomes an axial
    // distance of 2.
    const double factor = std::cos(semi_angle);
    // The pointer walks into pcurve itself, so the innermost curve is edited in place and the
    // trims around it stay.
    Curve* c = &pcurve;
    while (auto* t = c->as<Curve::Trimmed>()) c = &*t->inner;
    if (auto* l = c->as<Curve::Line>()) {
        l->start = scale_v(l->start, factor);
        l->end = scale_v(l->end, factor);
    } else if (auto* k = c->as<Curve::Circle>()) {
        // Squeezing v turns a circle into an ellipse. The radius is kept and the axes carry the
        // change, so they need not stay unit length or perpendicular; z lies outside the (u, v)
        // plane and is left alone.
        k->frame = {scale_v(k->frame.origin, factor), scale_v(k->frame.x_axis, factor), scale_v(k->frame.y_axis, factor),
                    k->frame.z_axis};
    } else if (auto* e = c->as<Curve::Ellipse>()) {
        e->frame = {scale_v(e->frame.origin, factor), scale_v(e->frame.x_axis, factor), scale_v(e->frame.y_axis, factor),
                    e->frame.z_axis};
    } else if (auto* n = c->as<Curve::Nurbs>()) {
        // The map is linear, so moving the control points with their weights unchanged moves the
        // curve exactly.
        for (Vec3& p : n->control_points) p = scale_v(p, factor);
    } else if (auto* s = c->as<Curve::Sampled>()) {
        for (Vec3& p : s->points) p = scale_v(p, factor);
    }
    return pcurve;
}

}  // namespace morvalden
