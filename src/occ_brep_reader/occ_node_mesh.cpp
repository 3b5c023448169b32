/*
 * Produces node geometry that needs no tessellation. A stored triangulation is copied out with its
 * points already placed, then gets normals and feature edges; a B-rep or a Bezier segment is moved
 * by a transform.
 */
#include "occ_brep_reader/occ_node_mesh.h"

#include "occ_brep_reader/occ_placement_key.h"
#include "brep_model/transform/brep_transform.h"
#include "brep_model/trimmed_brep/shared_brep.h"
#include "core/error.h"
#include "core/mesh/mesh_feature_edges.h"

namespace morvalden {

OccNodeMesh mesh_from_triangulation(const OccBrepFile& file, std::uint64_t triangulation, const Transform& placement)
{
    check_index(triangulation, file.triangulations.size(), "mesh_from_triangulation: triangulation");
    const OccTriangulation& t = file.triangulations[static_cast<std::size_t>(triangulation)];
    // Corner indices are 32-bit, so the node count is checked before the mesh is filled.
    check_vertex_index_room(0, t.nodes.size());
    OccNodeMesh out;
    TriangleMesh& mesh = out.mesh;
    mesh.positions.reserve(t.nodes.size());
    for (const Vec3& p : t.nodes) mesh.positions.push_back(apply_point(placement, p));
    // Written in place: one resize, then three stores per triangle.
    mesh.indices.resize(t.triangles.size() * 3);
    std::uint32_t* corner = mesh.indices.data();
    for (const auto& tri : t.triangles) {
        corner[0] = tri[0];
        corner[1] = tri[1];
        corner[2] = tri[2];
        corner += 3;
    }
    // Stored normals are used only when there is exactly one per node.
    if (t.normals.size() == t.nodes.size()) {
        mesh.normals.reserve(t.normals.size());
        for (const Vec3& n : t.normals) mesh.normals.push_back(apply_direction(placement, n));
    } else {
        // Works from the mesh built so far, so positions and indices must be filled in first.
        compute_vertex_normals(mesh);
    }
    const std::vector<Segment3> edges = mesh_feature_edges(mesh, 0.766);
    // Each edge is a line of its own: 10 edges reserve 10 lines and 20 points.
    out.edge_polylines.reserve(edges.size(), edges.size() * 2);
    for (const Segment3& s : edges) out.edge_polylines.push_segment(s[0], s[1]);
    return out;
}

std::shared_ptr<const TrimmedBrep> place_occ_brep(const std::shared_ptr<const TrimmedBrep>& brep,
                                                  const Transform& placement)
{
    // Under the identity the caller shares the same object, not a copy; a null B-rep comes back as
    // null.
    if (!brep || is_exact_identity(placement)) return brep;
    TransformResult<TrimmedBrep> placed = transform_brep(*brep, placement);
    if (auto* done = std::get_if<TrimmedBrep>(&placed)) return make_shared_brep(std::move(*done));
    return nullptr;
}

// Moving the four control points moves the whole curve exactly, since an affine map carries over
// to a Bezier curve's blends.
CubicBezierSegment transform_cubic_segment(const CubicBezierSegment& s, const Transform& t) noexcept
{
    CubicBezierSegment out = s;
    out.p0 = apply_point(t, s.p0);
    out.p1 = apply_point(t, s.p1);
    out.p2 = apply_point(t, s.p2);
    out.p3 = apply_point(t, s.p3);
    return out;
}

}  // namespace morvalden
