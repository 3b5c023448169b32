/*
 * Turns the prepared faces of a solid into one triangle mesh. Boundaries of all faces are built
 * first and then snapped together, since neighbours must agree on their shared points before
 * either is meshed. Each face is then cut at collapse lines and bridges into pieces, and each
 * piece is dropped as a sliver or meshed by the method that suits its surface. A triangle budget
 * stops the meshing of further faces, and a last pass over the whole mesh drops opposite triangle
 * pairs.
 */
#include "brep/solid/face_mesher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "brep/delaunay/near_planarity.h"
#include "brep/period/face_boundary_builder.h"
#include "brep/pole/poles.h"
#include "brep/solid/boundary_snapping.h"
#include "brep/solid/bridge_split.h"
#include "brep/solid/collapse_lines.h"
#include "brep/solid/interior_sampling.h"
#include "brep/solid/mesh_finishing.h"
#include "brep/solid/structured_grid.h"
#include "brep/solid/surface_periodicity.h"
#include "core/error.h"

namespace morvalden {
namespace {

// As an angle, this cosine is about 2.1 degrees.
constexpr double kPlanarCosine = 0.9993;

bool area_is_negligible(const UvSurface& surface, const std::vector<Vec2>& outer)
{
    const SurfaceDomain d = surface.domain();
    const double du = std::fabs(d.u1 - d.u0);
    const double dv = std::fabs(d.v1 - d.v0);
    const double domain_area = du * dv;
    // Written as a negation so that a NaN area also counts as negligible.
    if (!(domain_area > 0.0)) return true;
    if (std::min(du, dv) < 1e-6 * std::max({du, dv, 1e-300})) return true;
    // Compares the loop with the whole domain, so the scale of the parameters does not matter: an
    // area of 5e-10 in a 2 by 5 domain gives 5e-11, which is negligible.
    return std::fabs(0.5 * twice_signed_area(outer)) / domain_area < 1e-10;
}

bool lies_along_a_line(const std::vector<Vec2>& outer) noexcept
{
    const auto [smaller, larger] = principal_extents_2d(outer);
    return smaller / std::max(larger, 1e-300) < 1e-6;
}

std::uint32_t triangle_count(const TriangleMesh& mesh) noexcept
{
    return static_cast<std::uint32_t>(mesh.indices.size() / 3);
}

}  // namespace

std::uint64_t face_mesher_triangle_budget(std::uint64_t face_count) noexcept
{
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The division tests for overflow before the product is formed. Up to 500 faces the floor of
    // 1000000 applies; 800 faces get 1600000.
    const std::uint64_t per_face = face_count > max / 2000 ? max : 2000 * face_count;
    return std::max<std::uint64_t>(per_face, 1000000);
}

bool face_piece_is_sliver(const UvSurface& surface, const FaceBoundary& piece)
{
    // Both tests must agree. On a very narrow domain the area test holds for any loop, so alone it
    // would discard real faces; the line test keeps those whose outline has width.
    return area_is_negligible(surface, piece.outer_uv) && lies_along_a_line(piece.outer_uv);
}

TriangleMesh mesh_face_piece(const UvSurface& surface, const FaceBoundary& piece, std::uint8_t simple,
                             std::uint8_t mode, double chord_tolerance, double max_edge_length)
{
    // The comparison also sends a NaN tolerance to 1e-9. Only the interior grid mesher gets this
    // floored value; the structured grid receives the tolerance as given.
    const double sampler_tolerance = chord_tolerance > 1e-9 ? chord_tolerance : 1e-9;
    std::vector<std::vector<Vec2>> loops{piece.outer_uv};
    loops.insert(loops.end(), piece.holes_uv.begin(), piece.holes_uv.end());
    if (face_is_nearly_planar(surface, loops, kPlanarCosine))
        return mesh_face_with_interior_grid(surface, piece, sampler_tolerance, true, mode);
    if (simple == 0 && surface.prefers_grid()) {
        TriangleMesh grid = mesh_piece_on_structured_grid(surface, piece, chord_tolerance, max_edge_length, mode);
        // An empty grid means the structured mesher produced nothing for this piece, which then
        // falls through to the interior grid below.
        if (!grid.indices.empty()) return grid;
    }
    return mesh_face_with_interior_grid(surface, piece, sampler_tolerance, false, mode);
}

FaceMeshOutput mesh_trimmed_faces(std::span<const PreparedFace> faces, std::uint8_t simple, std::uint8_t mode,
                                  double chord_tolerance, double max_edge_length)
{
    return mesh_trimmed_faces_within_budget(faces, simple, mode, chord_tolerance, max_edge_length,
                                            face_mesher_triangle_budget(faces.size()));
}

FaceMeshOutput mesh_trimmed_faces_within_budget(std::span<const PreparedFace> faces, std::uint8_t simple,
                                                std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                                std::uint64_t budget)
{
    FaceMeshOutput out;
    out.face_triangle_counts.reserve(faces.size());

    std::vector<const UvSurface*> surfaces;
    surfaces.reserve(faces.size());
    for (const PreparedFace& face : faces) {
        // Checked for all faces before any work, as the pointers are dereferenced from here on.
        if (face.surface == nullptr) fail("face mesher: prepared face without a surface");
        surfaces.push_back(face.surface);
    }

    // Every face gets its boundary, whatever the budget: its points take part
    // in snapping and conforming for its neighbours.
    SegmentSet segments;
    // Holds one entry per face, empty where no boundary was built, so that the index i matches
    // faces, boundaries and inserted points alike.
    std::vector<std::optional<FaceBoundary>> boundaries;
    boundaries.reserve(faces.size());
    for (const PreparedFace& face : faces)
        boundaries.push_back(build_face_boundary(face, *face.surface, out.edge_polylines, segments, chord_tolerance));

    const std::vector<InsertedPointSet> inserted =
        snap_and_conform_boundaries(boundaries, surfaces, segments, chord_tolerance);

    for (std::size_t i = 0; i < faces.size(); ++i) {
        // With a budget of 1000000, a face that starts at 999990 is still meshed in full, and the
        // next one is skipped.
        const std::uint32_t before = triangle_count(out.mesh);
        // Tested only between faces: the last face meshed may take the total past it.
        const bool over_budget = before >= budget;
        if (over_budget || !boundaries[i]) {
            // A face without a boundary would have given no triangles anyway, so it is not counted
            // as skipped by the budget.
            if (over_budget && boundaries[i]) ++out.budget_skipped_face_count;
            // Skipped faces still record a zero, which keeps the counts parallel to the faces.
            out.face_triangle_counts.push_back(0);
            continue;
        }
        const UvSurface& surface = *faces[i].surface;
        const std::vector<FaceBoundary> slabs =
            split_face_at_collapse_lines(surface, *boundaries[i], find_collapse_lines(surface, *boundaries[i]));
        const std::vector<FaceBoundary> pieces =
            split_boundaries_at_bridges(slabs, uv_periodicity_of(surface), inserted[i]);
        for (const FaceBoundary& piece : pieces) {
            if (face_piece_is_sliver(surface, piece)) {
                ++out.sliver_piece_count;
                continue;
            }
            finish_and_append_piece(out.mesh,
                                    mesh_face_piece(surface, piece, simple, mode, chord_tolerance, max_edge_length),
                                    faces[i].reversed ? 1 : 0);
        }
        // The difference covers all pieces of the face, after finishing.
        out.face_triangle_counts.push_back(triangle_count(out.mesh) - before);
    }
    // Runs once the mesh is complete and takes the per-face counts along with it.
    drop_opposite_triangle_pairs(out.mesh, out.face_triangle_counts);
    return out;
}

}  // namespace morvalden
