#pragma once
// A floor under how far apart the points of a cylinder's, cone's, sphere's or
// torus's iso-lines lie, as the collapse-line search measures them (the largest
// distance from a line's point at probes[0] to its points at the others),
// worked out from the surface's record without evaluating a line. The lines
// of fixed v of these surfaces are circles of radius rho(v) about the axis,
// so two of their points at angles w and w0 lie |rho(v)| |(cos w - cos w0) x
// + (sin w - sin w0) y| apart; their lines of fixed u are straight lines or
// circles along directions that the frame's axes keep apart. The evaluated
// points stray from those figures only by rounding, which a margin of 1e-12
// of the points' size (some thousands of times what the few operations of a
// point can lose) pays for.

#include <span>

#include "core/nurbs/surface.h"

namespace morvalden {

// lines_of_v: the lines v = t, probed at values of u; otherwise u = t, probed
// at values of v. The floor holds for every t in [t_lo, t_hi] (the bounds may
// be infinite). Shown for the lines of fixed u of all four kinds, and for
// those of fixed v of a cylinder, of a cone whose apex and a sphere whose
// poles lie outside the range, and of a torus whose major radius exceeds the
// minor one; 0 for anything else, fewer than two probes, a degenerate frame,
// or values that are not finite.
double analytic_iso_line_spread_floor(const Surface& surface, bool lines_of_v, std::span<const double> probes,
                                      double t_lo, double t_hi);

}  // namespace morvalden
