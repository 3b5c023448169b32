// Unit normals of the surface variant: closed forms for the analytic kinds,
// the NURBS normal with its pole fallbacks, and central differences for the
// kinds built from curves.

#include "core/nurbs/surface_normal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/error.h"
#include "core/numeric.h"
#include "core/scratch_buffer.h"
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

// The kinds built from curves whose difference normals share their points'
// work along a line of fixed u (along_u) or of fixed v.
bool differences_share_line(const Surface& s, bool along_u) noexcept
{
    if (s.as<Surface::Sum>()) return true;
    const auto* r = s.as<Surface::Revolution>();
    return r && r->swapped == along_u;
}

// difference_normal at (u, vs[k]) (along_u) or at (us[k], v), normalised, for
// a surface that differences_share_line: the four points of each come as
// four lines of points, each line's shared work done once, and are combined
// as difference_normal combines them.
void difference_normals_along(const Surface& s, bool along_u, double fixed, std::span<const double> values,
                              std::span<Vec3> out)
{
    const std::size_t n = values.size() < out.size() ? values.size() : out.size();
    if (n == 0) return;
    const SurfaceDomain d = surface_domain(s);
    const DifferenceWindow wu = difference_window(d.u0, d.u1, "surface normal: u domain too narrow for differences");
    const DifferenceWindow wv = difference_window(d.v0, d.v1, "surface normal: v domain too narrow for differences");
    // The fixed parameter's centre, and per point the other's centre and its two steps.
    const DifferenceWindow& wf = along_u ? wu : wv;
    const DifferenceWindow& wo = along_u ? wv : wu;
    const double centre = clamp_value(fixed, wf.lo, wf.hi);
    ScratchBuffer<double, 16> mid(n), below(n), above(n);
    for (std::size_t k = 0; k < n; ++k) {
        mid[k] = clamp_value(values[k], wo.lo, wo.hi);
        below[k] = mid[k] - wo.step;
        above[k] = mid[k] + wo.step;
    }
    ScratchBuffer<Vec3, 16> fixed_below(n), fixed_above(n), other_below(n), other_above(n);
    const auto line = [&](double at, std::span<const double> along, std::span<Vec3> points) {
        if (along_u) {
            evaluate_surface_points_at_u(s, at, along, points);
        } else {
            evaluate_surface_points_at_v(s, along, at, points);
        }
    };
    // The fixed parameter stepped, at each point's centre; then the other one stepped.
    line(centre - wf.step, mid.span(), fixed_below.span());
    line(centre + wf.step, mid.span(), fixed_above.span());
    line(centre, below.span(), other_below.span());
    line(centre, above.span(), other_above.span());
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 step_fixed = fixed_above[k] - fixed_below[k];
        const Vec3 step_other = other_above[k] - other_below[k];
        // difference_normal crosses the step along u with the step along v.
        out[k] = normalized_or_z(along_u ? cross(step_fixed, step_other) : cross(step_other, step_fixed));
    }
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

void evaluate_surface_normals_at_u(const Surface& s, double u, std::span<const double> vs, std::span<Vec3> out)
{
    const std::size_t n = vs.size() < out.size() ? vs.size() : out.size();
    if (n == 0) return;
    if (s.as<Surface::Extrusion>()) {
        // Its step along v is its direction whatever v is.
        const Vec3 normal = evaluate_surface_normal(s, u, vs[0]);
        for (std::size_t k = 0; k < n; ++k) out[k] = normal;
        return;
    }
    if (differences_share_line(s, true)) return difference_normals_along(s, true, u, vs, out);
    for (std::size_t k = 0; k < n; ++k) out[k] = evaluate_surface_normal(s, u, vs[k]);
}

void evaluate_surface_normals_at_v(const Surface& s, std::span<const double> us, double v, std::span<Vec3> out)
{
    const std::size_t n = us.size() < out.size() ? us.size() : out.size();
    if (differences_share_line(s, false)) return difference_normals_along(s, false, v, us, out);
    for (std::size_t k = 0; k < n; ++k) out[k] = evaluate_surface_normal(s, us[k], v);
}

}  // namespace morvalden
