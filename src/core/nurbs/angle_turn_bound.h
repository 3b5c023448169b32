#pragma once
// How the lines of fixed v of a cylinder, cone, sphere or torus move with u:
// each is a circle about the axis, swept at a constant rate, so two runs of
// points at the same steps of u from different starts are the same figure,
// turned. Code that would evaluate such runs again and again (the rows of a
// parameter refinement) can measure one run and know the others, as far as
// the rounding of the evaluated points allows; this says how far that is.

#include <optional>
#include <span>

#include "core/nurbs/surface.h"

namespace morvalden {

// For the lines at the values vs there is an ideal surface P' whose line at
// each v turns rigidly with u (P'(u + a, v) is P'(u, v) turned by a about
// the axis), such that:
// - every point that evaluate_surface_point (or the angle cache) gives at
//   (u, v), v one of vs, lies within `error` of P'(u, v);
// - |P'(u1, v) - P'(u2, v)| <= speed |u1 - u2|;
// - no evaluated point of these lines lies further than size from the origin.
struct AngleTurnBound {
    double speed = 0.0;
    double error = 0.0;
    double size = 0.0;
};

// The bound for a cylinder, cone, sphere or torus whose frame's x and y axes
// span a plane; none for other kinds, a degenerate frame or values that are
// not finite. The frame need not be orthonormal: how far it is from a turned
// and scaled orthonormal one goes into the error.
std::optional<AngleTurnBound> analytic_u_turn(const Surface& surface, std::span<const double> vs);

// The same for the lines of fixed u of a sphere or torus, at the values us:
// each is a circle (of radius R, or of the minor radius r about a point of
// the spine) swept at a constant rate as v grows, so there is an ideal P'
// whose line at each u turns rigidly with v (about an axis of its own), the
// evaluated points within `error` of it, |P'(u, v1) - P'(u, v2)| <= speed
// |v1 - v2| and every point within size of the origin. None for other kinds,
// a degenerate frame or values that are not finite.
std::optional<AngleTurnBound> analytic_v_turn(const Surface& surface, std::span<const double> us);

// A length that the twist (a + d) - (b + c) of no cell of the grid us x vs
// exceeds, a and b the points at (us[i], vs[j]) and (us[i], vs[j + 1]), c and
// d those at us[i + 1], as evaluate_surface_point (or the angle cache) gives
// them and with the two sums and the difference rounded. On a cylinder, cone,
// sphere or torus every point is O + rho(v) radial(u) + h(v) z, so the twist
// is (rho(v') - rho(v)) (radial(u') - radial(u)) but for rounding: a bound
// from the largest steps of the lists, without evaluating a point. None for
// other kinds, or where a value or the frame is not finite.
std::optional<double> analytic_grid_twist_bound(const Surface& surface, std::span<const double> us,
                                                std::span<const double> vs);

}  // namespace morvalden
