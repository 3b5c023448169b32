#pragma once
// The value types that pass between a model and the document: node indices,
// polylines and lists of Bezier segments, all in double precision.

#include <cstdint>
#include <vector>

#include "core/gpu_surface/gpu_face.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/vec.h"
#include "document/scene/polyline_list.h"

namespace morvalden {

// A node's position in the document's node table.
using NodeIndex = std::uint64_t;

using Polyline = std::vector<Vec3>;
using BezierList = std::vector<CubicBezierSegment>;
using GpuFaceList = std::vector<GpuFace>;

}  // namespace morvalden
