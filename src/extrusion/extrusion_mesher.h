#pragma once
// The smooth-shaded mesh of a plain extrusion (no twist, no end scale), as
// the IFC and 3DM readers build it for their extrusion records.

#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "extrusion/extrusion_profile.h"
#include "extrusion/extrusion_surface.h"
#include "extrusion/profile_loops.h"
#include "uv_meshing/grid/grid_parameters.h"

namespace morvalden {

// Every smooth run of every loop is meshed as a wall in parameter space by
// the face mesher's fill (brep_tessellation/face/extrusion_face_mesher.h), with vertex
// normals from the exact surface and a density that follows the chord
// tolerance of the quality (0 to 1) on the run's own size; flat caps close the
// ends. Windings follow the normals, which face out of the solid for either
// direction of the sweep; vertices are welded within 1e-5 of the largest box
// side where their normals agree too, so sharp edges keep a vertex on each
// side. The wall grids of one record together are thinned to about 500000
// points, in one proportion, as a face grid is. An empty outer loop, a zero
// vector or a profile that extrusion_profiles_usable refuses give an empty
// mesh; a mesh beyond 32-bit indices throws InternalError.
TriangleMesh mesh_extrusion(const ExtrusionSolid& record, float quality);

// One wall of mesh_extrusion: a smooth run of a loop and its grid.
struct ExtrusionWall {
    ExtrusionSurface surface;
    GridParameters grid;
};

// The walls of the loops (outer first, then the holes, each run in order)
// with their grids, `h` the wall height step of the loops; while the grids
// hold more than 500000 points together, every list is thinned by one factor
// (each keeping at least two values, so walls of few points may stay above).
std::vector<ExtrusionWall> plan_extrusion_walls(const ExtrusionSolid& record, const PreparedLoops& loops, double h,
                                                float quality);

}  // namespace morvalden
