#pragma once
// Points and parameters on the 3-D curve of a B-rep edge: the parameter of a
// point chosen inside a window (so periodic curves answer on the caller's
// side of their seam), the nearest parameter of a NURBS curve preferring a
// local answer near a hint, and the curve point halfway between two points on
// the curve (to put new boundary samples on the true edge).
//
// NURBS curves here must have knot lists that hold their domain ends
// (knots[degree] and knots[count]); a record that does not throws InternalError.

#include <optional>
#include <span>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"

namespace morvalden {

// The domain [d0, d1] = [knots[degree], knots[count]] of a NURBS edge curve,
// its span d1 - d0 and the seam tolerance |span| 1e-9.
struct NurbsEdgeDomain {
    double d0 = 0.0;
    double d1 = 0.0;
    double span = 0.0;
    double seam = 0.0;
};
NurbsEdgeDomain nurbs_edge_domain(const NurbsCurve& c);

// Size (the diagonal of the box of nine points spread over the domain, at
// least 1e-9) and closedness (the domain ends meet within size 1e-9).
struct NurbsEdgeClosure {
    double size = 0.0;
    bool closed = false;
};
NurbsEdgeClosure nurbs_edge_closure(const NurbsCurve& c, const NurbsEdgeDomain& domain);
// nurbs_edge_closure(c, domain).closed, most often without its nine samples:
// when the control points bound the curve (valid record, ordered knots,
// positive weights), an end gap wider than the bound's share already shows
// the curve open.
bool nurbs_edge_closed(const NurbsCurve& c, const NurbsEdgeDomain& domain);

// nurbs_curve_closest_parameter, answered from the known points first.
double nurbs_known_closest_parameter(const NurbsCurve& c, Vec3 p, std::span<const CurvePointParameter> known);
// The same, the search run by `search` (made at the first point the known
// points do not answer), so that several points of one curve share its samples.
double nurbs_known_closest_parameter(const NurbsCurve& c, Vec3 p, std::span<const CurvePointParameter> known,
                                     std::optional<NurbsClosestParameterSearch>& search);

// The angle of q in the frame of a circle or ellipse, the parameter at which
// the curve passes nearest to its direction.
double circle_angle_of(const Curve::Circle& c, Vec3 q) noexcept;
double ellipse_angle_of(const Curve::Ellipse& e, Vec3 q) noexcept;

// The parameter of the curve point nearest p, taken inside the window [a, b]
// (either order; a NaN end yields to the other). Lines answer the unbounded
// projection; circles and ellipses the angle moved by whole turns into the
// window (none when the window is narrower than the gap); NURBS curves the
// nearest parameter, moved past the domain end when the window runs across the
// seam, or to the other end of a closed curve's domain when only that one lies
// in the window. Sampled, Trimmed and Unsupported curves give none, as does a
// zero-length line. The known points answer the nearest-parameter search of a
// NURBS curve.
std::optional<double> curve_parameter_in_window(const Curve& c, Vec3 p, double a, double b,
                                                std::span<const CurvePointParameter> known = {});

// The nearest parameter of p, unless a local minimum within an eighth of the
// domain around the hint lies at most twice as far as the global one.
double nurbs_closest_parameter_near(const NurbsCurve& c, Vec3 p, double hint);

// The curve point halfway in parameter between a and b when both lie within
// tol of the curve (Trimmed layers are looked through): the chord midpoint of
// a line, the middle of the shorter arc of a circle or ellipse, the point at
// the mean parameter of a NURBS curve (ends at the seam of a closed curve
// moved to the side of the other end). None otherwise, and for Sampled and
// Unsupported curves.
std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol);

// The nearest parameters of a and b on a NURBS curve (plain
// nurbs_curve_closest_parameter results, before any seam move). A caller that
// splits a span again and again keeps them with its points: each search runs
// over the whole curve, and a point shared by two spans is searched once.
struct CurveEndParameters {
    std::optional<double> a;
    std::optional<double> b;
};
// The same, taking the parameters that are known and filling in those it
// searched for (NURBS curves only; other kinds leave them unset).
std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol, CurveEndParameters& known);
// The same, the searches run by `search` when it searches the NURBS curve
// inside c (a caller splitting many spans of one curve samples it once).
std::optional<Vec3> curve_midpoint_between_points(const Curve& c, Vec3 a, Vec3 b, double tol, CurveEndParameters& known,
                                                  NurbsClosestParameterSearch* search);

}  // namespace morvalden
