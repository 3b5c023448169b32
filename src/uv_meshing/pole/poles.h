#pragma once
// Repairs at the singular points of a surface (a sphere's pole, a cone's apex,
// a collapsed side of a NURBS patch). A mesh made in parameter space maps many
// parameter points to one 3-D point there, and the normals evaluated from
// different parameter points may disagree. After a piece mesh is welded these
// operations split vertices whose corners had unlike normals, drop the
// triangles the weld collapsed and give each triangle of a fan around a pole
// its own vertex; over the whole B-rep's mesh, pairs of triangles that cover
// the same points with opposite windings are removed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/vec3_pair.h"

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

// The cosine of the widest angle between two normals around a vertex that the
// first test of check_pole_fan_normals passes.
inline constexpr double kPoleFanCos40Degrees = 0.766044443118978;

// What a caller learnt of a mesh on its way, which check_pole_fan_normals
// then takes instead of finding it again. Wrong hints give wrong fans.
struct FanHints {
    // Every normal has the same bits, of a squared length between 1e-100 and 1e100.
    bool normals_alike = false;
    // Every normal's squared length lies within 2^-20 of 1.
    bool normals_near_unit = false;
    // With normals near unit length: every triangle before this corner passes
    // fan_corner_normals_pass.
    std::size_t passing_corners = 0;
};

// The hints that depend on the normals alone (no corner passes yet).
FanHints survey_fan_normals(std::span<const Vec3> normals) noexcept;

// Whether the normals of one triangle's corners, of squared lengths within
// 2^-20 of 1, lie pairwise close enough that each first test of
// check_pole_fan_normals between two of them passes, whichever corners are
// centres: every product of two passes cos^2(40 degrees) squared, widened
// by the roundings of such lengths. The same for the corners in any order.
// (1 + 2^-20)^2 and four roundings stay below 1 + 2^-18.
inline constexpr double kFanCornerNearUnitBound = kPoleFanCos40Degrees * kPoleFanCos40Degrees * (1.0 + 0x1p-16);

inline bool fan_corner_normals_pass(Vec3 a, Vec3 b, Vec3 c) noexcept
{
    const auto passes = [](double d) { return d > 0.0 && d * d > kFanCornerNearUnitBound; };
    return passes(dot(b, a)) && passes(dot(c, a)) && passes(dot(c, b));
}

// fan_corner_normals_pass of two triangles' corners at once, one in each
// lane: bit k of the answer is lane k's.
inline int fan_corner_normals_pass(Vec3Pair a, Vec3Pair b, Vec3Pair c) noexcept
{
    const DoublePair zero = {0.0, 0.0}, bound = {kFanCornerNearUnitBound, kFanCornerNearUnitBound};
    const auto passes = [&](DoublePair d) { return (d > zero) & (d * d > bound); };
    const auto lanes = passes(dot(b, a)) & passes(dot(c, a)) & passes(dot(c, b));
    return (lanes[0] != 0 ? 1 : 0) | (lanes[1] != 0 ? 2 : 0);
}

// A vertex whose neighbours' normals spread over 90 degrees or more (a fan
// around a pole or an apex) gets one vertex per triangle, each with the normal
// of that triangle's other corners. Returns the number of vertices fanned.
std::uint64_t check_pole_fan_normals(TriangleMesh& mesh, const FanHints* hints = nullptr);

// Removes pairs of triangles on the same three points (bit-identical) with
// opposite windings when every edge of the pair is used an even number of
// times, and updates the per-face triangle counts (one per face, in mesh
// order). Counts that do not add up to the triangles throw InternalError.
// The positions never change. When given, `exact_weld` receives
// weld_positions_exactly of them if the call worked it out on the way, and
// is emptied otherwise; `point_hashes` receives, when the call hashed the
// positions but did not weld them, each one's hash for the weld to take
// (weld_positions_exactly with hashes), and is emptied otherwise: a later
// step over the same positions may take either.
void drop_opposite_triangle_pairs(TriangleMesh& mesh, std::vector<std::uint32_t>& face_counts,
                                  std::vector<std::uint32_t>* exact_weld = nullptr,
                                  std::vector<std::uint64_t>* point_hashes = nullptr);

}  // namespace morvalden
