// Unit normals of the surface variant: closed forms for the analytic kinds,
// the NURBS normal with its pole fallbacks, and central differences for the
// kinds built from curves.

#include "core/nurbs/surface_normal.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/frame_coordinates.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_derivatives.h"

namespace morvalden {
namespace {

struct DifferenceWindow {
    double step;
    double lo;
    double hi;
};

// The step of one direction and the interval the centre may take so that both
// difference points stay inside the domain.
DifferenceWindow difference_window(double t0, double t1, const char* what)
{
    const double step = std::max(std::fabs(t1 - t0), 1e-9) * 1e-4;
    const DifferenceWindow w{step, std::min(t0, t1) + step, std::max(t0, t1) - step};
    if (!(w.lo <= w.hi)) fail(what);
    return w;
}

// du x dv by central differences inside the domain.
Vec3 difference_normal(const Surface& s, double u, double v)
{
    const SurfaceDomain d = surface_domain(s);
    const DifferenceWindow wu = difference_window(d.u0, d.u1, "surface normal: u domain too narrow for differences");
    const DifferenceWindow wv = difference_window(d.v0, d.v1, "surface normal: v domain too narrow for differences");
    const double uc = clamp_value(u, wu.lo, wu.hi);
    Vec3 du, dv;
    if (const auto* e = s.as<Surface::Extrusion>()) {
        du = curve_chord(e->profile, uc - wu.step, uc + wu.step);
        dv = (2.0 * wv.step) * e->direction;
    } else {
        const double vc = clamp_value(v, wv.lo, wv.hi);
        du = evaluate_surface_point(s, uc + wu.step, vc) - evaluate_surface_point(s, uc - wu.step, vc);
        dv = evaluate_surface_point(s, uc, vc + wv.step) - evaluate_surface_point(s, uc, vc - wv.step);
    }
    return cross(du, dv);
}

}  // namespace

Vec3 evaluate_surface_normal(const Surface& s, double u, double v)
{
    if (const auto* p = s.as<Surface::Plane>()) return p->frame.z_axis;
    if (const auto* c = s.as<Surface::Cylinder>()) return radial(c->frame, u);
    if (const auto* n = s.as<Surface::Nurbs>()) return nurbs_surface_normal(*n, u, v);
    Vec3 normal;
    if (const auto* c = s.as<Surface::Cone>()) {
        const SineCosine a = sine_cosine(c->semi_angle);
        normal = a.cos * radial(c->frame, u) - a.sin * c->frame.z_axis;
    } else if (const auto* sp = s.as<Surface::Sphere>()) {
        const SineCosine a = sine_cosine(v);
        normal = a.cos * radial(sp->frame, u) + a.sin * sp->frame.z_axis;
    } else if (const auto* t = s.as<Surface::Torus>()) {
        const SineCosine a = sine_cosine(v);
        normal = a.cos * radial(t->frame, u) + a.sin * t->frame.z_axis;
    } else if (!s.kind.valueless_by_exception()) {
        normal = difference_normal(s, u, v);
    }
    return normalized_or_z(normal);
}

}  // namespace morvalden
