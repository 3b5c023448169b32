#pragma once
// A floor under how far apart the points of one NURBS surface's iso-lines lie.
// Every line of one direction (the curve w -> S(w, t) for some t) is probed at
// a few parameters w_0 .. w_n; the floor is a number that the largest computed
// distance from its point at w_0 to those at the others reaches on every line,
// whatever t. The collapse-line search asks it first: when the floor is
// above the search's tolerance, no line of the direction can shrink to a point
// and the sampling can be skipped.
//
// How: for each probe w the lines' points at w form the curve t -> S(w, t),
// rational with the control points k_j(w) (the control rows or columns run
// through de Boor's recurrence at w) and positive weights, so on a knot span
// of t each such point lies in the convex hull of that span's k_j(w). Two
// hulls apart along some direction keep their points apart at least as far.
// When every weight is the same the lines are polynomial and the difference
// of two of them has the differences of their control points for its own, so
// the distance from the origin to the hull of those is a floor as well, and a
// far tighter one for lines that bend alike side by side.
// Rounding is paid for by a margin far above what the recurrences can lose.

#include <limits>
#include <span>

#include "core/nurbs/nurbs_surface.h"

namespace morvalden {

// vary_u: the lines run along u (v = t) and the probes are values of u;
// otherwise they run along v (u = t). Probes are clamped into the domain, as
// evaluate_nurbs_surface clamps them. The floor holds for the points
// evaluate_nurbs_surface gives (and NurbsRowCache, bit for bit the same), at
// every t. 0 when nothing can be shown: fewer than two probes, a surface
// without an ordered domain, disordered or non-finite knots, non-finite or
// huge control points, weights outside [1e-12, 1e12].
// enough: a caller that only asks whether the floor exceeds some value
// lets it stop improving a knot span's part once that part is above it; the
// result is then still a floor, and above `enough` exactly when the full one
// is.
double nurbs_iso_line_spread_floor(const NurbsSurface& s, bool vary_u, std::span<const double> probes,
                                   double enough = std::numeric_limits<double>::infinity());

}  // namespace morvalden
