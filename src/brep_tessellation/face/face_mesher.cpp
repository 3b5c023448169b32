#include "brep_tessellation/face/face_mesher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "parameter_space/near_planarity.h"
#include "uv_meshing/pole/poles.h"
#include "brep_tessellation/face/boundary_snapping.h"
#include "brep_tessellation/face/face_boundaries.h"
#include "uv_meshing/boundary/bridge_split.h"
#include "brep_tessellation/face/collapse_lines.h"
#include "brep_tessellation/face/interior_sampling.h"
#include "brep_tessellation/face/loop_normals.h"
#include "brep_tessellation/face/mesh_finishing.h"
#include "brep_tessellation/face/structured_grid.h"
#include "uv_meshing/boundary/surface_periodicity.h"
#include "core/error.h"
#include "core/costliest_first.h"
#include "core/work_pool.h"

namespace morvalden {
namespace {

constexpr double kPlanarCosine = 0.9993;

bool area_is_negligible(const UvSurface& surface, const std::vector<Vec2>& outer)
{
    const SurfaceDomain d = surface.domain();
    const double du = std::fabs(d.u1 - d.u0);
    const double dv = std::fabs(d.v1 - d.v0);
    const double domain_area = du * dv;
    if (!(domain_area > 0.0)) return true;
    if (std::min(du, dv) < 1e-6 * std::max({du, dv, 1e-300})) return true;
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

// What one face's meshing needs once the boundaries are shared: read only,
// but for each face's boundary, which its meshing takes over (only whether
// there is one is asked after that).
struct FaceJob {
    std::span<const PreparedFace> faces;
    std::vector<std::optional<FaceBoundary>>& boundaries;
    const std::vector<InsertedPointSet>& inserted;
    std::uint8_t simple;
    std::uint8_t mode;
    double chord_tolerance;
    double max_edge_length;
};

struct MeshedFace {
    TriangleMesh mesh;  // its pieces, finished, in the order they were meshed
    std::uint64_t sliver_pieces = 0;
    std::exception_ptr failure;
    bool done = false;
};

// Appends the face's finished pieces to `mesh` and counts its slivers.
void mesh_one_face(const FaceJob& job, std::size_t i, TriangleMesh& mesh, std::uint64_t& sliver_pieces)
{
    // One face on one thread: its points may come through a row cache.
    const RowCachedUvSurface surface(*job.faces[i].surface);
    FaceBoundary& boundary = *job.boundaries[i];
    const CollapseLines lines = find_collapse_lines(surface, boundary);
    // The face is meshed once: its pieces take the boundary's lists, not copies.
    std::vector<FaceBoundary> slabs = split_face_at_collapse_lines(surface, std::move(boundary), lines);
    const std::vector<FaceBoundary> pieces =
        split_boundaries_at_bridges(std::move(slabs), uv_periodicity_of(surface), job.inserted[i]);
    for (const FaceBoundary& piece : pieces) {
        if (face_piece_is_sliver(surface, piece)) {
            ++sliver_pieces;
            continue;
        }
        finish_and_append_piece(
            mesh,
            mesh_face_piece(surface, piece, job.simple, job.mode, job.chord_tolerance, job.max_edge_length),
            job.faces[i].reversed ? 1 : 0);
    }
}

// The order in which threads take the faces: the costliest first by the
// guesses, ties (and faces without a guess) in face order.
std::vector<std::size_t> claim_order(std::size_t count, std::span<const double> costs)
{
    if (costs.size() == count) return costliest_first(costs);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    return order;
}

// One thread meshes the faces in order and skips each face once the faces
// before it hold the budget. Here a face is skipped when the finished faces
// before it already hold the budget: those are faces that one thread meshes
// too (one it skips would make it skip every later face), with the same
// counts, so a face one thread meshes is never skipped, whatever the order
// the faces are taken in. The sums are asked for only once the finished faces
// altogether hold the budget, which most meshings never reach; they come from
// a tree of partial sums, so that the claims after that point stay cheap on
// models with many faces.
class BudgetWatch {
public:
    BudgetWatch(std::size_t faces, std::uint64_t budget) : sums_(faces + 1), budget_(budget), cut_(faces) {}

    bool skips(std::size_t face)
    {
        if (total_.load() < budget_) return false;
        if (face >= cut_.load()) return true;
        if (finished_before(face) < budget_) return false;
        // Every later face has these before it too.
        std::size_t cut = cut_.load();
        while (face < cut && !cut_.compare_exchange_weak(cut, face)) {
        }
        return true;
    }

    void finished(std::size_t face, std::uint64_t triangles)
    {
        for (std::size_t k = face + 1; k < sums_.size(); k += k & (~k + 1)) sums_[k].fetch_add(triangles);
        total_.fetch_add(triangles);
    }

private:
    // Each face adds to one entry of every prefix, so a sum read while other
    // faces finish counts each finished face wholly or not at all.
    std::uint64_t finished_before(std::size_t face) const
    {
        std::uint64_t sum = 0;
        for (std::size_t k = face; k > 0; k -= k & (~k + 1)) sum += sums_[k].load();
        return sum;
    }

    std::vector<std::atomic<std::uint64_t>> sums_;  // partial sums of finished faces' triangles, from 1
    std::atomic<std::uint64_t> total_{0};
    const std::uint64_t budget_;
    std::atomic<std::size_t> cut_;  // faces from here on are skipped
};

// A claimed face that the budget does not skip is always meshed.
std::vector<MeshedFace> mesh_faces_in_pool(const FaceJob& job, std::uint64_t budget, WorkPool& pool,
                                           std::span<const double> claim_costs)
{
    std::vector<MeshedFace> meshed(job.faces.size());
    const std::vector<std::size_t> order = claim_order(meshed.size(), claim_costs);
    BudgetWatch watch(meshed.size(), budget);
    pool.for_each_index(meshed.size(), [&](std::size_t k) {
        const std::size_t i = order[k];
        if (!job.boundaries[i] || watch.skips(i)) return;
        MeshedFace& face = meshed[i];
        // Kept with its face for the joining thread.
        try {
            mesh_one_face(job, i, face.mesh, face.sliver_pieces);
            face.done = true;
            watch.finished(i, face.mesh.triangle_count());
        } catch (...) {
            face.mesh = TriangleMesh{};
            face.failure = std::current_exception();
        }
    });
    return meshed;
}

// One thread meshes the faces in order, each into its own lists, and stops
// once the faces before one hold the budget; the join then skips every face
// from there on, as it counts the same triangles. A failure is thrown at its face.
std::vector<MeshedFace> mesh_faces_in_order(const FaceJob& job, std::uint64_t budget)
{
    std::vector<MeshedFace> meshed(job.faces.size());
    std::size_t corners = 0;  // of the faces meshed so far, as the joined mesh will hold them
    for (std::size_t i = 0; i < meshed.size(); ++i) {
        if (static_cast<std::uint32_t>(corners / 3) >= budget) break;
        if (!job.boundaries[i]) continue;
        MeshedFace& face = meshed[i];
        mesh_one_face(job, i, face.mesh, face.sliver_pieces);
        face.done = true;
        corners += face.mesh.indices.size();
    }
    return meshed;
}

// Room for the joined mesh and every face still to join in one allocation
// each: grown face by face, the lists would be copied and their fresh pages
// touched again on every growth.
void reserve_for_faces(TriangleMesh& mesh, std::span<const MeshedFace> faces)
{
    std::size_t positions = mesh.positions.size(), normals = mesh.normals.size(), uvs = mesh.uvs.size(),
                indices = mesh.indices.size();
    for (const MeshedFace& face : faces) {
        positions += face.mesh.positions.size();
        normals += face.mesh.normals.size();
        uvs += face.mesh.uvs.size();
        indices += face.mesh.indices.size();
    }
    mesh.positions.reserve(positions);
    mesh.normals.reserve(normals);
    mesh.uvs.reserve(uvs);
    mesh.indices.reserve(indices);
}

bool holds_nothing(const TriangleMesh& mesh) noexcept
{
    return mesh.positions.empty() && mesh.normals.empty() && mesh.uvs.empty() && mesh.colors.empty() &&
           mesh.indices.empty();
}

}  // namespace

std::uint64_t face_mesher_triangle_budget(std::uint64_t face_count) noexcept
{
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t per_face = face_count > max / 2000 ? max : 2000 * face_count;
    return std::max<std::uint64_t>(per_face, 1000000);
}

bool face_piece_is_sliver(const UvSurface& surface, const FaceBoundary& piece)
{
    return area_is_negligible(surface, piece.outer_uv) && lies_along_a_line(piece.outer_uv);
}

TriangleMesh mesh_face_piece(const UvSurface& surface, const FaceBoundary& piece, std::uint8_t simple,
                             std::uint8_t mode, double chord_tolerance, double max_edge_length)
{
    const double sampler_tolerance = chord_tolerance > 1e-9 ? chord_tolerance : 1e-9;
    // The test reads the loops in turn: only a piece with holes needs them copied into one list.
    std::vector<std::vector<Vec2>> with_holes;
    if (!piece.holes_uv.empty()) {
        with_holes.reserve(1 + piece.holes_uv.size());
        with_holes.push_back(piece.outer_uv);
        with_holes.insert(with_holes.end(), piece.holes_uv.begin(), piece.holes_uv.end());
    }
    const std::span<const std::vector<Vec2>> loops =
        with_holes.empty() ? std::span<const std::vector<Vec2>>(&piece.outer_uv, 1) : std::span(with_holes);
    // The normals the test evaluates at the loop points are those the meshers give the loop vertices;
    // both take those the edge sampling carried, through one index, instead of evaluating them.
    std::vector<Vec3> loop_normals;
    const CarriedNormals carried(piece.known_normals);
    const NormalsOnRecord* known = piece.known_normals.empty() ? nullptr : &carried;
    if (face_is_nearly_planar(surface, loops, kPlanarCosine, &loop_normals, known))
        return mesh_face_with_interior_grid(surface, piece, sampler_tolerance, true, mode, loop_normals, &carried);
    if (simple == 0 && surface.prefers_grid()) {
        TriangleMesh grid = mesh_piece_on_structured_grid(surface, piece, chord_tolerance, max_edge_length, mode,
                                                          loop_normals, &carried);
        if (!grid.indices.empty()) return grid;
    }
    return mesh_face_with_interior_grid(surface, piece, sampler_tolerance, false, mode, loop_normals, &carried);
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
    return mesh_trimmed_faces_in_pool(faces, simple, mode, chord_tolerance, max_edge_length, budget, nullptr);
}

FaceMeshOutput mesh_trimmed_faces_on_threads(std::span<const PreparedFace> faces, std::uint8_t simple,
                                             std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                             std::uint64_t budget, unsigned threads)
{
    if (threads <= 1)
        return mesh_trimmed_faces_in_pool(faces, simple, mode, chord_tolerance, max_edge_length, budget, nullptr);
    WorkPool pool(threads);
    return mesh_trimmed_faces_in_pool(faces, simple, mode, chord_tolerance, max_edge_length, budget, &pool);
}

FaceMeshOutput mesh_trimmed_faces_in_pool(std::span<const PreparedFace> faces, std::uint8_t simple,
                                          std::uint8_t mode, double chord_tolerance, double max_edge_length,
                                          std::uint64_t budget, WorkPool* pool, std::span<const double> claim_costs)
{
    FaceMeshOutput out;
    out.face_triangle_counts.reserve(faces.size());

    std::vector<const UvSurface*> surfaces;
    surfaces.reserve(faces.size());
    for (const PreparedFace& face : faces) {
        if (face.surface == nullptr) fail("face mesher: prepared face without a surface");
        surfaces.push_back(face.surface);
    }

    // Every face gets its boundary, whatever the budget: its points take part
    // in snapping and conforming for its neighbours.
    SegmentSet segments;
    std::vector<std::optional<FaceBoundary>> boundaries =
        build_face_boundaries(faces, out.edge_polylines, segments, chord_tolerance, pool);

    const std::vector<InsertedPointSet> inserted =
        snap_and_conform_boundaries(boundaries, surfaces, segments, chord_tolerance, pool);

    const FaceJob job{faces, boundaries, inserted, simple, mode, chord_tolerance, max_edge_length};
    const bool parallel = pool && pool->threads() >= 2;
    std::vector<MeshedFace> meshed =
        parallel ? mesh_faces_in_pool(job, budget, *pool, claim_costs) : mesh_faces_in_order(job, budget);

    // The first face with anything in it becomes the mesh as it is; room for
    // the rest is made only when a second one joins it.
    bool room_made = false;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::uint32_t before = triangle_count(out.mesh);
        // Tested only between faces: the last face meshed may take the total past it.
        const bool over_budget = before >= budget;
        if (over_budget || !boundaries[i]) {
            if (over_budget && boundaries[i]) ++out.budget_skipped_face_count;
            out.face_triangle_counts.push_back(0);
            continue;
        }
        // A worker's failure surfaces at its face, where one thread would have met it.
        if (meshed[i].failure) std::rethrow_exception(meshed[i].failure);
        if (!meshed[i].done) fail("face mesher: a face within the budget was not meshed");
        out.sliver_piece_count += meshed[i].sliver_pieces;
        if (!room_made && !holds_nothing(out.mesh) && !holds_nothing(meshed[i].mesh)) {
            reserve_for_faces(out.mesh, std::span<const MeshedFace>(meshed).subspan(i));
            room_made = true;
        }
        append_mesh(out.mesh, std::move(meshed[i].mesh));
        meshed[i].mesh = TriangleMesh{};
        out.face_triangle_counts.push_back(triangle_count(out.mesh) - before);
    }
    drop_opposite_triangle_pairs(out.mesh, out.face_triangle_counts, &out.exact_weld, &out.point_hashes);
    return out;
}

}  // namespace morvalden
