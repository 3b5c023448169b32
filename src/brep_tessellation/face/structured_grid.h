#pragma once
// Meshing a face piece on a structured grid of surface parameters. Grid lines
// are chosen over the whole surface (so neighbouring faces of one surface see
// the same lines), adapted to the chord tolerance and the edge limit, kept
// about as far apart as the piece is wide, refined where grid cells bend out
// of their plane, and only then restricted to the piece. The piece's loops and
// the grid nodes inside it and clear of its boundary go to the constrained
// Delaunay fill together.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden {

class CarriedNormals;

// Everything the fill receives: the vertices (loop vertices first, outer loop
// then holes, then the accepted grid nodes), one index loop per accepted loop,
// the final grid lists, the piece's box and the normalised plane over those;
// and the grid nodes' surface normals for the mesh.
struct StructuredGridPlan {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
    std::vector<Vec3> node_normals;  // of the grid nodes, the vertices after the loops'
    std::vector<IndexLoop> loops;
    std::vector<double> u;
    std::vector<double> v;
    UvBox box;
    UvNormalisation scale;

    friend bool operator==(const StructuredGridPlan&, const StructuredGridPlan&) = default;
};

// The whole-surface grid lists with the edge limits from the piece's width,
// refined by flatness when the tolerance is positive, then capped; the points
// of the piece's box's mid lines its width was measured through go to
// `mid_lines` when given.
std::pair<std::vector<double>, std::vector<double>> structured_grid_lists(const UvSurface& surface,
                                                                           const FaceBoundary& piece,
                                                                           double chord_tolerance,
                                                                           double max_edge_length,
                                                                           MidLinePoints* mid_lines = nullptr);

// The grid restricted to the piece: its vertices and loops. No loops when the
// outer loop has fewer than three (u, v) points.
StructuredGridPlan plan_structured_grid(const UvSurface& surface, const FaceBoundary& piece, double chord_tolerance,
                                        double max_edge_length);

// The piece's mesh: the plan's vertices with surface normals and arc-length
// texture coordinates (none for mode 3), and the fill's triangles. Without
// triangles when the fill finds none; the face mesher then falls back.
// loop_normals: surface.normal at the first points of the piece's loops, as
// face_is_nearly_planar leaves them (piece_loop_normals); the others are
// carried or evaluated, the carried ones found through `carried` when given.
TriangleMesh mesh_piece_on_structured_grid(const UvSurface& surface, const FaceBoundary& piece,
                                           double chord_tolerance, double max_edge_length, std::uint8_t mode,
                                           std::span<const Vec3> loop_normals = {},
                                           const CarriedNormals* carried = nullptr);

}  // namespace morvalden
