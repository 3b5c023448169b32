#pragma once
// Exactly equivalent NURBS forms of surfaces that a GPU evaluates only as
// NURBS: an extrusion of a NURBS profile and the sum of two polynomial curves.
// Both keep the (u, v) parameterisation of the source, so trim loops computed
// on the source stay valid. None where a conversion does not apply.

#include <optional>

#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"

namespace morvalden {

// A Line as degree 1 over [0, 1]; a NURBS curve with equal weights copied (weights
// kept); none for every other kind, Trimmed layers not followed.
std::optional<NurbsCurve> curve_to_polynomial_nurbs(const Curve& curve);

// An Extrusion of a valid NURBS profile over v in [v0, v1] (finite, v1 > v0).
std::optional<Surface> extrusion_surface_to_nurbs(const Surface& surface, double v0, double v1);

// A Sum of two curves that have polynomial NURBS forms.
std::optional<Surface> sum_surface_to_nurbs(const Surface& surface);

// The tensor-product surface offset + a(u) + b(v) of two polynomial curves; none
// when either is rational or the result is not a valid surface.
std::optional<NurbsSurface> sum_of_nurbs_curves_to_surface(const NurbsCurve& a, const NurbsCurve& b, Vec3 offset);

}  // namespace morvalden
