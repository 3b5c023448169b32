#pragma once
// What a B-rep node of a read .brep file computes on demand: its mesh with the
// edges' polylines and curves, its triangle estimate and its isocurves, each
// placed by the node's transform, with the lengths fixed at read time from the
// B-rep's size. Faces the tessellation leaves out for the triangle budget are
// recorded so the model can report them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "occ_brep_reader/occ_brep_file.h"
#include "occ_brep_reader/occ_node_mesh.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "brep_tessellation/tessellation.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/transform.h"
#include "core/work_pool.h"

namespace morvalden {

// Mesh lengths of a B-rep node, from its size.
struct OccBrepMeshLengths {
    double chord_tolerance = 0.0;  // never below 1e-9
    double max_edge_length = 0.0;  // 0: no limit
};
OccBrepMeshLengths occ_brep_mesh_lengths(double size) noexcept;

struct OccBrepNodeMesh {
    OccNodeMesh mesh;
    std::uint64_t budget_skipped_faces = 0;
    std::uint64_t empty_faces = 0;  // meshed to no triangle
};

// The tessellation of the B-rep with the edge curves of the file's shape, in
// the shape's own frame: it depends on the shape alone, so every placement of
// the shape can be made from one.
struct OccBrepShapeMesh {
    MeshWithEdgePolylines tessellation;
    std::vector<CubicBezierSegment> edge_beziers;
};

// The faces are meshed on the pool's threads when one is given; the result
// does not depend on it. `lengths` is asked once, on a pool beside the
// preparation of the faces (it may take the B-rep's size, which takes
// sampling).
OccBrepShapeMesh mesh_occ_brep_shape(const OccBrepFile& file, std::uint64_t shape, const TrimmedBrep& brep,
                                     const std::function<OccBrepMeshLengths()>& lengths, WorkPool* pool = nullptr);

// The shape's mesh moved by the placement: points by the whole transform,
// normals by its linear part. Pass a copy to keep the unplaced one.
OccBrepNodeMesh place_occ_brep_shape_mesh(OccBrepShapeMesh shape_mesh, const Transform& placement);

// Both of the above for a node that alone places its shape.
OccBrepNodeMesh mesh_occ_brep_node(const OccBrepFile& file, std::uint64_t shape, const TrimmedBrep& brep,
                                   const Transform& placement, const std::function<OccBrepMeshLengths()>& lengths,
                                   WorkPool* pool = nullptr);

// Constant-parameter lines of the curved faces, placed.
std::vector<CubicBezierSegment> occ_node_isocurves(const TrimmedBrep& brep, double size, const Transform& placement);

// One message slot per node, written by meshing threads and read by the
// model; meshing a node again replaces its message.
class OccMeshDiagnostics {
public:
    explicit OccMeshDiagnostics(std::size_t node_count) : messages_(node_count) {}

    void set(std::size_t node, std::string message);
    std::vector<std::string> messages() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> messages_;  // empty text: nothing to report
};

// "face #12: 3 faces not meshed, the triangle budget was spent"; empty for 0.
std::string budget_skip_message(const std::string& node_name, std::uint64_t skipped);

// What a node's mesh lacks: the budget's message, and "solid #5: 2 faces gave
// no triangles" for faces that meshed to nothing, joined by "; "; empty when
// every face is there.
std::string missing_faces_message(const std::string& node_name, const OccBrepNodeMesh& mesh);

}  // namespace morvalden
