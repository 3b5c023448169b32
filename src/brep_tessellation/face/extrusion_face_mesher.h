#pragma once
// Meshing of extrusion walls in parameter space. A wall is a surface whose u
// runs along a profile of n cubic segments (segment k on [k, k + 1]) and whose
// v runs along the sweep from 0 to 1; the extrusion meshers hand it over as a
// UvSurface (its domain gives n, its closedness in u whether the profile
// closes). The samplers pick grid values from a quality and a size; the
// region mesher fills one boundary loop on that grid with the Delaunay fill
// of the B-rep face mesher.

#include <span>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// u values from 0 to n: the segment joints, refined (chord and deviation,
// depth 15, at most 2000 values) until the surface at v = 0, 1/4, 1/2, 3/4
// and 1 lies within the chord tolerance of the quality at `size`.
std::vector<double> sample_extrusion_profile_parameters(const UvSurface& surface, double size, float quality);

// v values from 0 to 1, refined the same way along u = 0, n/4, n/2, 3n/4 and
// n, and until no step is longer than max_edge_length (no limit when it is not
// positive).
std::vector<double> sample_extrusion_height_parameters(const UvSurface& surface, double size, double max_edge_length,
                                                       float quality);

// The region inside one counter-clockwise (u, v) loop, meshed on the grid of
// the given values: the loop, without points on straight stretches, and the
// grid points inside it and not within 1e-4 (normalised) of it, filled by the
// constrained Delaunay fill. On a closed profile the u values repeat over the
// periods the loop spans. Positions and normals come from the surface; no
// texture coordinates. A loop of fewer than 3 kept points gives an empty mesh.
TriangleMesh mesh_trimmed_extrusion_face(const UvSurface& surface, std::span<const Vec2> loop,
                                         std::span<const double> u_values, std::span<const double> v_values);

// The unit normal from central differences of the surface's points, 1e-5 n +
// 1e-9 in u and 1e-5 in v, at (u, v) clamped inside the domain by those steps;
// (0, 0, 1) where the cross product is not longer than 1e-30. Needs n >= 1.
Vec3 extrusion_surface_normal(const UvSurface& surface, double u, double v);

}  // namespace morvalden
