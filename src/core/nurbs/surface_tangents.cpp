#include "core/nurbs/surface_tangents.h"

#include <algorithm>
#include <optional>

#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_creases.h"
#include "core/nurbs/surface_derivatives.h"

namespace morvalden {
namespace {

// Whether the exact derivative along one direction stands for the difference
// over [x - h, x + h] clamped into [lo, hi] (unscaled, at the border too): not
// where x lies outside (or is NaN) or a crease knot lies between the clamped
// probes. crease_between(a, b) is knot_crease_between over the direction's knots.
template <class CreaseBetween>
bool exact_slope(const CreaseBetween& crease_between, double x, double h, double lo, double hi)
{
    if (!(lo <= x && x <= hi)) return false;
    return !crease_between(std::max(x - h, lo), std::min(x + h, hi));
}

}  // namespace

NurbsStepKnots::NurbsStepKnots(const NurbsSurface& s)
    : domain_(nurbs_surface_ordered_domain(s)), crease_u_(s.knots_u, s.degree_u, s.count_u - 1),
      crease_v_(s.knots_v, s.degree_v, s.count_v - 1)
{
}

SurfacePointTangents surface_point_and_tangents(const Surface& s, NurbsRowCache* rows, const NewtonRectangle& box,
                                                Vec2 x, NurbsStepKnots* knots)
{
    const auto point = [&](double u, double v) { return rows ? rows->point(u, v) : evaluate_surface_point(s, u, v); };
    SurfacePointTangents out;
    bool exact_u = false, exact_v = false;
    bool have_point = false;
    const auto* n = s.as<Surface::Nurbs>();
    // The rows (of this very surface) hold its domain and answer the crease
    // tests from the span of the last probes.
    const auto domain = !n      ? std::nullopt
                        : rows  ? rows->ordered_domain()
                        : knots ? knots->ordered_domain()
                                : nurbs_surface_ordered_domain(*n);
    if (domain) {
        const auto crease_u = [&](double a, double b) {
            return rows    ? rows->crease_between(true, a, b)
                   : knots ? knots->crease_between(true, a, b)
                           : knot_crease_between(n->knots_u, n->degree_u, n->count_u - 1, a, b);
        };
        const auto crease_v = [&](double a, double b) {
            return rows    ? rows->crease_between(false, a, b)
                   : knots ? knots->crease_between(false, a, b)
                           : knot_crease_between(n->knots_v, n->degree_v, n->count_v - 1, a, b);
        };
        exact_u = exact_slope(crease_u, x.x, box.h.x, box.lo.x, box.hi.x);
        exact_v = exact_slope(crease_v, x.y, box.h.y, box.lo.y, box.hi.y);
        if (exact_u || exact_v) {
            // The same point bits as the rows' (they are the evaluator's).
            const NurbsPointAndDerivatives at = rows && rows->keeps_sloped_rows()
                                                    ? rows->point_and_derivatives_by_rows(x.x, x.y)
                                                    : nurbs_surface_point_and_derivatives_by_rows(*n, *domain, x.x, x.y);
            out.point = at.point;
            have_point = true;
            if (at.derivatives) {
                out.su = at.derivatives->first;
                out.sv = at.derivatives->second;
            } else {
                exact_u = exact_v = false;
            }
        }
    }
    if (!exact_u && !exact_v && !rows && surface_points_share_u(s)) {
        // Points of one u share their curve point: the point and its two
        // neighbours along v come from one evaluation of it.
        const double vs[3] = {x.y, std::min(x.y + box.h.y, box.hi.y), std::max(x.y - box.h.y, box.lo.y)};
        Vec3 along_v[3];
        evaluate_surface_points_at_u(s, x.x, vs, along_v);
        const double us[2] = {std::min(x.x + box.h.x, box.hi.x), std::max(x.x - box.h.x, box.lo.x)};
        Vec3 along_u[2];
        evaluate_surface_points_at_v(s, us, x.y, along_u);
        out.point = along_v[0];
        out.su = (along_u[0] - along_u[1]) / (2.0 * box.h.x);
        out.sv = (along_v[1] - along_v[2]) / (2.0 * box.h.y);
        return out;
    }
    if (!exact_u) {
        const double u_above = std::min(x.x + box.h.x, box.hi.x), u_below = std::max(x.x - box.h.x, box.lo.x);
        Vec3 along_u[3];
        if (rows) {
            if (!have_point) along_u[0] = rows->point(x.x, x.y);
            along_u[1] = rows->point(u_above, x.y);
            along_u[2] = rows->point(u_below, x.y);
        } else {
            // The point and its two neighbours along u share their v.
            const double us[3] = {x.x, u_above, u_below};
            const std::span<const double> wanted = have_point ? std::span(us).subspan(1) : std::span(us);
            evaluate_surface_points_at_v(s, wanted, x.y, std::span(along_u).last(wanted.size()));
        }
        if (!have_point) out.point = along_u[0];
        have_point = true;
        out.su = (along_u[1] - along_u[2]) / (2.0 * box.h.x);
    }
    if (!have_point) out.point = point(x.x, x.y);
    if (!exact_v) {
        const double v_above = std::min(x.y + box.h.y, box.hi.y), v_below = std::max(x.y - box.h.y, box.lo.y);
        if (rows) {
            out.sv = (rows->point(x.x, v_above) - rows->point(x.x, v_below)) / (2.0 * box.h.y);
        } else {
            const double vs[2] = {v_above, v_below};
            Vec3 along_v[2];
            evaluate_surface_points_at_u(s, x.x, vs, along_v);
            out.sv = (along_v[0] - along_v[1]) / (2.0 * box.h.y);
        }
    }
    return out;
}

}  // namespace morvalden
