#pragma once
// Exact display pieces of one trimmed iso-parameter line: the lines and
// circles of the analytic surfaces, and the iso-parameter curve of a NURBS
// surface cut to the run. Where a surface has no exact iso-line the caller
// samples the run instead.

#include <optional>
#include <utility>
#include <vector>

#include "brep_model/isocurve/isocurve_trim.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"

namespace morvalden {

// The varying parameter at the run's start and at its end: the refined ends
// where present, else the parameters of the first and last inside samples.
std::pair<double, double> isoline_run_range(const IsocurvePiece& run) noexcept;

// The iso-line of an analytic surface over the run as a Line or a Circle; none
// for NURBS, revolution and sum surfaces and for an extrusion at fixed v.
std::optional<Curve> analytic_isoline_curve(const Surface& surface, const IsocurvePiece& run);

// The run as cubic pieces without sampling. None when the surface has no exact
// iso-line there (also when a NURBS surface's record refuses an iso-curve or
// its Bezier split misses the curve by more than 1e-6); an empty list when the
// exact curve exists but no piece of it falls within the run. On a surface
// closed in the varying direction, a run reaching past the domain's end gives
// the pieces of its wrapped-around part first. tolerance: handed to the curve
// conversion of analytic iso-lines.
std::optional<std::vector<CubicBezierSegment>> isoline_run_to_beziers(const Surface& surface,
                                                                      const IsocurvePiece& run, double tolerance);

}  // namespace morvalden
