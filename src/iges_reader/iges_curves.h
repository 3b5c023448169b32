#pragma once
// IGES curve entities as the reader uses them: polylines in model space (curve
// nodes, the axis and generatrix of a surface of revolution, trim curves given
// in model space), point lists in a surface's parameter space (trim curves),
// and the rational B-spline curve itself. Nothing here reports a problem: what
// cannot be converted gives an empty list or no curve.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"
#include "iges_reader/iges_file.h"
#include "iges_reader/iges_parameters.h"

namespace morvalden {

// Circular arcs (100), composite curves (102), copious data (106), lines (110)
// and rational B-spline curves (126), each under its own matrix chain; arcs and
// B-splines refined to the relative chord tolerance and thinned.
std::vector<Vec3> iges_curve_polyline(const IgesFile& file, const IgesEntity& entity,
                                      const IgesConversionSettings& settings);

// x and y of composite curves, copious data, lines and rational B-spline
// curves in their own definition space, without any transform. A B-spline
// curve gives 2 m points short of its end (m the segment count, at least 2),
// so a closed boundary does not repeat its first point.
std::vector<Vec2> iges_parameter_curve_points(const IgesFile& file, const IgesEntity& entity,
                                              std::uint64_t segment_count);

// A type 126 entity whose counts agree (degree at least 1, at least degree + 1
// points); none otherwise.
std::optional<NurbsCurve> iges_bspline_curve(const IgesEntity& entity);

// The points of a type 106 entity: pairs at the common z, triples, or the
// first three of each sextuple, by the interpretation flag (by the form when
// the flag is not 1, 2 or 3). A point whose x or y is not a number is skipped.
std::vector<Vec3> iges_copious_data_points(const IgesEntity& entity);

}  // namespace morvalden
