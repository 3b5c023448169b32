#pragma once
// Isoparametric curves of NURBS surfaces as NURBS curves of their own.

#include <optional>

#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"

namespace morvalden {

// The curve v -> S(u, v) when only u is given, u -> S(u, v) when only v is given;
// the parameter is clamped into its domain. None for both or neither, and for a
// surface without an ordered domain.
std::optional<NurbsCurve> nurbs_surface_isocurve(const NurbsSurface& s, std::optional<double> u, std::optional<double> v);

}  // namespace morvalden
