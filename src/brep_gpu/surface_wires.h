#pragma once
// Wireframes of packed faces for hosts that draw the faces on the GPU: their
// boundaries (surface edges) and a few lines of constant parameter across
// every curved face (surface isocurves), as 3-D polylines in model
// coordinates, thinned with each face's own tolerance.

#include <span>
#include <vector>

#include "core/gpu_surface/gpu_face.h"
#include "core/vec.h"

namespace morvalden {

using Polyline3 = std::vector<Vec3>;

// Per face: without edge runs, every loop of at least two points closed by its
// first point again; with them, every run of more than one point, open, where
// a run's edge is drawn only by the first face that names it (runs without an
// edge id are always drawn).
std::vector<Polyline3> gpu_faces_surface_edges(std::span<const GpuFace> faces);

// Per face that is not a plane: lines of constant u at the surface's interior
// breakpoints inside the face's u range (the quarter points when there are
// none), then the same in v, each cut where it leaves the face. A line gets
// enough segments to follow its bulge (1 to 32), and at least 16 on a
// trimmed face.
std::vector<Polyline3> gpu_faces_surface_isocurves(std::span<const GpuFace> faces);

}  // namespace morvalden
