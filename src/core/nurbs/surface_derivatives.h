#pragma once
// First partial derivatives, normals and isocurves of NURBS surfaces, and their
// packing into 32-bit floats for GPU evaluation.

#include <optional>
#include <utility>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/vec.h"

namespace morvalden {

// (Su, Sv) at (u, v), clamped into the domain; none for an invalid surface, an
// inverted or NaN domain, or a zero weight at that place. A NaN parameter gives
// NaN vectors. Allocates nothing up to degree 7 in both directions.
std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivatives(const NurbsSurface& s, double u, double v);

// Su x Sv normalised; none where a derivative vanishes against the other, or
// where the derivatives are not numbers or too large to normalise.
std::optional<Vec3> nurbs_surface_normal_from_derivatives(const NurbsSurface& s, double u, double v);

// Unit normal, always present: retries at nudged parameters (poles), then uses
// differences of points, then (0, 0, 1). A surface without an ordered domain
// (invalid counts, knot lists too short, inverted or NaN ends) gives (0, 0, 1).
Vec3 nurbs_surface_normal(const NurbsSurface& s, double u, double v);

// The curve v -> S(u, v) when only u is given, u -> S(u, v) when only v is given;
// the parameter is clamped into its domain. None for both or neither, and for a
// surface without an ordered domain.
std::optional<NurbsCurve> nurbs_surface_isocurve(const NurbsSurface& s, std::optional<double> u, std::optional<double> v);

// degrees, counts, knots u, knots v, then (x - o.x) w, (y - o.y) w, (z - o.z) w, w per point.
std::vector<float> pack_nurbs_surface_f32(const NurbsSurface& s, Vec3 origin);

}  // namespace morvalden
