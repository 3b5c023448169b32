#pragma once
// What a node of a read .brep file draws without tessellation: the mesh of a
// stored triangulation, and a node's B-rep or Bezier segments moved to where
// the node is placed.

#include <cstdint>
#include <memory>
#include <vector>

#include "occ_brep_reader/occ_brep_file.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/transform.h"
#include "document/scene/polyline_list.h"

namespace morvalden {

struct OccNodeMesh {
    TriangleMesh mesh;
    PolylineList edge_polylines;
    std::vector<CubicBezierSegment> edge_beziers;
};

// Positions placed by the transform, triangles as stored; stored normals (one
// per node) turned by its linear part, else smooth normals of the placed mesh;
// the mesh's boundary and crease edges as two-point polylines.
OccNodeMesh mesh_from_triangulation(const OccBrepFile& file, std::uint64_t triangulation, const Transform& placement);

// The B-rep itself under an exact identity, else a transformed copy (null when
// it cannot be transformed).
std::shared_ptr<const TrimmedBrep> place_occ_brep(const std::shared_ptr<const TrimmedBrep>& brep,
                                                  const Transform& placement);

CubicBezierSegment transform_cubic_segment(const CubicBezierSegment& s, const Transform& t) noexcept;

}  // namespace morvalden
