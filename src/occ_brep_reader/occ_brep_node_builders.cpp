/*
 * Turns a B-rep into placed display geometry: a mesh, edge polylines, edge curves and isocurves.
 * mesh_occ_brep_shape does the costly work in the shape's own frame, then
 * place_occ_brep_shape_mesh takes over its buffers and moves them; mesh_occ_brep_node runs both in
 * one call. Tolerances follow the size passed in. Faces without triangles travel as counts beside
 * the mesh, can be worded into one message per node, and are kept in OccMeshDiagnostics, whose
 * lock lets meshing threads write while the model reads.
 */
#include "occ_brep_reader/occ_brep_node_builders.h"

#include <algorithm>

#include "occ_brep_reader/occ_shape_brep.h"
#include "brep_tessellation/isocurve/face_isocurves.h"
#include "brep_tessellation/tessellation.h"
#include "core/error.h"
#include "core/mesh_quality.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// The read-time mesh qualities: the reader takes no mesh settings, so every
// .brep model is meshed alike relative to its own size.
constexpr float chord_quality = 0.5f;
constexpr float edge_length_quality = 0.3f;

// The isocurve mode every reader passes: one interior line per direction.
constexpr std::uint64_t isocurve_lines = 1;

}  // namespace

OccBrepMeshLengths occ_brep_mesh_lengths(double size) noexcept
{
    OccBrepMeshLengths out;
    const double chord = chord_tolerance_from_quality(chord_quality, size);
    // A NaN chord would make every flatness test fail and mesh without end.
    out.chord_tolerance = chord > 1e-9 ? chord : 1e-9;
    const double edge = max_edge_length_from_quality(edge_length_quality, size);
    // A NaN fails this comparison too, so it ends as 0, no limit, just as zero and negative
    // lengths do.
    out.max_edge_length = edge > 0.0 ? edge : 0.0;
    return out;
}

OccBrepShapeMesh mesh_occ_brep_shape(const OccBrepFile& file, std::uint64_t shape, const TrimmedBrep& brep,
                                     const std::function<OccBrepMeshLengths()>& lengths, WorkPool* pool)
{
    // The edge curves do not depend on the tessellation: on a pool they are
    // converted beside it, by a thread that the faces' phases leave idle.
    OccBrepShapeMesh out;
    // Index 0 fills the tessellation and index 1 the edge curves: separate members of out, so the
    // two can run at once without a lock.
    const auto part = [&](std::size_t k) {
        if (k == 0) {
            const auto find_lengths = [&] {
                const OccBrepMeshLengths l = lengths();
                return TessellationLengths{l.chord_tolerance, l.max_edge_length};
            };
            out.tessellation = tessellate_brep_keep_count(brep, 0, find_lengths, pool);
        } else {
            out.edge_beziers = occ_edge_curve_beziers(file, shape);
        }
    };
    if (pool) {
        // The lambda holds locals by reference, so this relies on for_each_index returning only
        // when both indices are done. Index 0 also hands the same pool on to the tessellation,
        // from inside a pool task.
        pool->for_each_index(2, part);
    } else {
        part(0);
        part(1);
    }
    return out;
}

OccBrepNodeMesh place_occ_brep_shape_mesh(OccBrepShapeMesh shape_mesh, const Transform& placement)
{
    MeshWithEdgePolylines& t = shape_mesh.tessellation;
    OccBrepNodeMesh out;
    out.budget_skipped_faces = t.budget_skipped_face_count;
    out.empty_faces = t.empty_face_count;
    OccNodeMesh& m = out.mesh;
    m.mesh = std::move(t.mesh);
    m.edge_polylines = PolylineList(t.edge_polylines);
    m.edge_beziers = std::move(shape_mesh.edge_beziers);
    for (Vec3& p : m.mesh.positions) p = apply_point(placement, p);
    for (Vec3& n : m.mesh.normals) n = apply_direction(placement, n);
    for (Vec3& p : m.edge_polylines.points()) p = apply_point(placement, p);
    for (CubicBezierSegment& s : m.edge_beziers) s = transform_cubic_segment(s, placement);
    return out;
}

OccBrepNodeMesh mesh_occ_brep_node(const OccBrepFile& file, std::uint64_t shape, const TrimmedBrep& brep,
                                   const Transform& placement, const std::function<OccBrepMeshLengths()>& lengths,
                                   WorkPool* pool)
{
    // The shape's mesh is a temporary here, so its buffers move through the placing step instead
    // of being copied.
    return place_occ_brep_shape_mesh(mesh_occ_brep_shape(file, shape, brep, lengths, pool), placement);
}

std::vector<CubicBezierSegment> occ_node_isocurves(const TrimmedBrep& brep, double size, const Transform& placement)
{
    // The tolerance is a ten-thousandth of the size, with a floor: size 50 gives 0.005, size 0
    // gives 1e-9.
    std::vector<CubicBezierSegment> lines = build_face_isocurves(brep, isocurve_lines, std::max(size * 1e-4, 1e-9));
    for (CubicBezierSegment& s : lines) s = transform_cubic_segment(s, placement);
    return lines;
}

void OccMeshDiagnostics::set(std::size_t node, std::string message)
{
    const std::lock_guard guard(lock_);
    check_index(node, messages_.size(), "mesh diagnostics node");
    // An empty message clears whatever an earlier meshing of this node left in the slot.
    messages_[node] = std::move(message);
}

std::vector<std::string> OccMeshDiagnostics::messages() const
{
    const std::lock_guard guard(lock_);
    std::vector<std::string> out;
    // Texts come out in node order with the empty slots dropped, so a position in the result is
    // not a node index.
    for (const std::string& m : messages_)
        if (!m.empty()) out.push_back(m);
    return out;
}

std::string budget_skip_message(const std::string& node_name, std::uint64_t skipped)
{
    if (skipped == 0) return {};
    return node_name + ": " + number_text(skipped) + (skipped == 1 ? " face" : " faces") +
           " not meshed, the triangle budget was spent";
}

std::string missing_faces_message(const std::string& node_name, const OccBrepNodeMesh& mesh)
{
    std::string out = budget_skip_message(node_name, mesh.budget_skipped_faces);
    if (mesh.empty_faces == 0) return out;
    // The node's name is written once: "solid #5" with 1 face skipped and 2 empty gives "solid #5:
    // 1 face not meshed, the triangle budget was spent; 2 faces gave no triangles".
    out += out.empty() ? node_name + ": " : "; ";
    out += number_text(mesh.empty_faces) + (mesh.empty_faces == 1 ? " face gave" : " faces gave") + " no triangles";
    return out;
}

}  // namespace morvalden
