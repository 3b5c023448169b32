#pragma once
// Fills one trimmed face region with triangles: a constrained Delaunay
// triangulation of its boundary and interior points in the normalised (u, v)
// plane (uv_meshing/delaunay/uv_normalisation.h), with the boundary loops as
// constraints, cleaned of sliver triangles by flips and, on faces wrapping a
// closed surface, of triangles that cross the seam. Deterministic: the same
// input gives the same triangles.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// `uv` holds every point of the region (boundary and interior); `xyz[i]` is
// the surface point of uv[i] and must cover every index a loop uses (interior
// points need none). The first loop is the outer boundary, the others holes.
// `u_params` and `v_params` are the face's increasing sample values; they set
// the plane's scale. Returns index triples into `uv`, counter-clockwise in the
// normalised plane; empty when nothing can be triangulated. Throws
// InternalError for a loop index not below the length of uv or xyz, or for
// more points than 32-bit indices can name. Writes the
// "[filldbg]" line when MORVALDEN_FILLDBG is set (uv_meshing/delaunay/fill_trace.h).
std::vector<IndexTriangle> fill_face_by_constrained_delaunay(const UvSurface& surface, std::span<const Vec2> uv,
                                                             std::span<const Vec3> xyz, const UvBox& box,
                                                             std::span<const IndexLoop> loops,
                                                             std::span<const double> u_params,
                                                             std::span<const double> v_params);

// The same with the normalisation already worked out by uv_normalisation_scale
// over the same surface, parameter lists and box (as the caller that also
// builds the boundary segment grid has it).
std::vector<IndexTriangle> fill_face_by_constrained_delaunay(const UvSurface& surface, std::span<const Vec2> uv,
                                                             std::span<const Vec3> xyz, const UvBox& box,
                                                             std::span<const IndexLoop> loops,
                                                             std::span<const double> u_params,
                                                             std::span<const double> v_params,
                                                             const UvNormalisation& scale);

// The same fill, its triangles wound with `normals` (one per point of uv, as
// xyz must have) as orient_triangles_by_normals winds them
// (uv_meshing/delaunay/normal_winding.h), as 32-bit corners three a triangle:
// the scan for slivers winds them as it tests them. Throws InternalError also
// when xyz or normals are shorter than uv.
std::vector<std::uint32_t> fill_face_wound_with_normals(const UvSurface& surface, std::span<const Vec2> uv,
                                                        std::span<const Vec3> xyz, const UvBox& box,
                                                        std::span<const IndexLoop> loops,
                                                        std::span<const double> u_params,
                                                        std::span<const double> v_params,
                                                        const UvNormalisation& scale, std::span<const Vec3> normals);

// The displacement of point i, at most 0.5e-6 in each coordinate, from a
// multiplicative hash of its index: the low 16 bits move x, the high 16 bits y.
// It breaks the exact ties (collinear and cocircular points) that regular
// grids of samples produce.
Vec2 fill_jitter(std::uint64_t index) noexcept;

}  // namespace morvalden
