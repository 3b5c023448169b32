#pragma once
// Repairs at the singular points of a surface (a sphere's pole, a cone's apex,
// a collapsed side of a NURBS patch). A mesh made in parameter space maps many
// parameter points to one 3-D point there, and the normals evaluated from
// different parameter points may disagree. After a piece mesh is welded these
// operations split vertices whose corners had unlike normals, drop the
// triangles the weld collapsed and give each triangle of a fan around a pole
// its own vertex; over the whole B-rep's mesh, pairs of triangles that cover
// the same points with opposite windings are removed.

#include <cstdint>
#include <span>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// A welded vertex whose corners had normals more than 20 degrees apart before
// the weld gets one vertex per group of like normals. The reference is the
// mesh before the weld: its index list (the same triangles in the same order,
// naming the unwelded vertices) and those vertices' normals. Returns the
// number of vertices split.
std::uint64_t split_vertices_by_normal_groups(TriangleMesh& mesh, std::span<const std::uint32_t> reference_indices,
                                              std::span<const Vec3> reference_normals);

// Whether split_vertices_by_normal_groups could split a vertex of a mesh that
// is its own reference (nothing welded): only where a normal is too short (or
// not finite) to group with itself.
bool normals_could_split_alone(std::span<const Vec3> normals) noexcept;

// Drops triangles that name one vertex twice, or whose corners share a
// position where one of the two is a copy made by the split (index >=
// first_new_vertex).
void drop_collapsed_triangles(TriangleMesh& mesh, std::uint64_t first_new_vertex);

// Whether check_pole_fan_normals passes over every vertex by its first test,
// and so changes nothing: each vertex of more than two corners has a normal
// whose squared length lies between 1e-100 and 1e100, and every other corner
// of its triangles a normal within 40 degrees of it (the squared lengths in
// that range too). False for a mesh without one normal per vertex and for an
// index beyond the vertices.
bool every_fan_is_narrow(const TriangleMesh& mesh);

// A vertex whose neighbours' normals spread over 90 degrees or more (a fan
// around a pole or an apex) gets one vertex per triangle, each with the normal
// of that triangle's other corners. Returns the number of vertices fanned.
std::uint64_t check_pole_fan_normals(TriangleMesh& mesh);

// Removes pairs of triangles on the same three points (bit-identical) with
// opposite windings when every edge of the pair is used an even number of
// times, and updates the per-face triangle counts (one per face, in mesh
// order). Counts that do not add up to the triangles throw InternalError.
// The positions never change. When given, `exact_weld` receives
// weld_positions_exactly of them if the call worked it out on the way, and
// is emptied otherwise: a later step over the same positions may take it.
void drop_opposite_triangle_pairs(TriangleMesh& mesh, std::vector<std::uint32_t>& face_counts,
                                  std::vector<std::uint32_t>* exact_weld = nullptr);

}  // namespace morvalden
