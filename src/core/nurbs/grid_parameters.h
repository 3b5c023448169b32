#pragma once
// Where to put grid lines and isocurves on a surface: the u and v parameters
// of a structured grid over a whole NURBS surface at a meshing quality (each
// interval halved until its chords are short and flat enough), and the
// parameters at which display isocurves are drawn across a face.

#include <span>
#include <utility>
#include <vector>

#include "core/nurbs/nurbs_surface.h"

namespace morvalden {

// Two ascending lists, each from the lower to the upper end of its domain,
// holding the interior knots and the values refinement inserted. A knot list
// too short for its domain ends is a broken record and throws InternalError.
std::pair<std::vector<double>, std::vector<double>> nurbs_surface_grid_parameters(const NurbsSurface& s, float quality);

// The same lists refined to a given chord tolerance and edge limit (0 or less:
// no limit) instead of those of a quality and the surface's own size.
std::pair<std::vector<double>, std::vector<double>> nurbs_surface_grid_parameters_within(const NurbsSurface& s,
                                                                                         double tolerance,
                                                                                         double edge_limit);

// Appends, in increasing order, the u values inserted strictly between a and
// b: an interval is halved while, along any of the seven v samples, its chord
// is longer than `edge_limit` or its midpoint lies farther than `tolerance`
// from the chord. At most 16 levels deep, and nothing starts once `out` holds
// 2000 values. The v form exchanges the directions.
void refine_nurbs_isoparameters_u(const NurbsSurface& s, std::span<const double> v_samples, int depth,
                                  std::vector<double>& out, double a, double b, double edge_limit, double tolerance);
void refine_nurbs_isoparameters_v(const NurbsSurface& s, std::span<const double> u_samples, int depth,
                                  std::vector<double>& out, double a, double b, double edge_limit, double tolerance);

// The breakpoints strictly inside (lo, hi) in their order, or the quarter
// points of the range when there are none.
std::vector<double> isocurve_parameters(std::span<const double> breakpoints, double lo, double hi);

}  // namespace morvalden
