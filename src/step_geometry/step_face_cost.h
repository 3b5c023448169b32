#pragma once
// A quick guess of the work meshing an item's faces takes, relative to other
// items, read from the instances alone: nothing is converted, flattened or
// evaluated, so a read can give every body a guess by which a bulk run starts
// the costly ones first. The scale is that of the B-rep guess of the
// tessellation layer: per face, a plane 1, a cylinder or cone 2, a sphere or
// torus 4, a B-spline surface 4 and a sixteenth per control point (at most
// 4096 counted), any other surface 6, and a quarter per edge of its loops.

#include <span>

#include "step_file/step_model.h"
#include "step_geometry/placed_face.h"

namespace morvalden {

// At least 0 and finite; 0 for no faces. A face whose instance cannot be
// resolved counts as a plane without edges.
double step_faces_meshing_cost(const StepModel& model, std::span<const PlacedFace> faces);

}  // namespace morvalden
