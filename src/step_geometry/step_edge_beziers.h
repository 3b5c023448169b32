#pragma once
// The wire of a B-rep read from an exchange file: the chains brep_edge_beziers
// draws, bit for bit, one per edge, NURBS edges restricted to the parameter
// range their polyline covers. The range comes from the nearest parameters of
// the polyline's ends, and those ends are the edge's vertices, whose
// parameters flattening the edge already found: they are taken from the
// StepBrep where the points match bit for bit, and searched for otherwise.

#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "step_geometry/step_faces.h"

namespace morvalden {

std::vector<CubicBezierSegment> step_edge_beziers(const StepBrep& read, double tolerance);

}  // namespace morvalden
