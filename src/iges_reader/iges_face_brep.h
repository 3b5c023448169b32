#pragma once
// What a surface node of an IGES document hands out: a face as a one-face
// trimmed B-rep, its mesh and its triangle estimate. Free-standing B-spline
// surfaces (128) mesh on their own display grid; trimmed (144) and bounded
// (143) surfaces go through the B-rep tessellation. Meshes and B-reps of nodes
// sit in model space, under the node entity's matrix chain.

#include <cstdint>
#include <optional>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "iges_reader/iges_faces.h"
#include "iges_reader/iges_file.h"
#include "iges_reader/iges_parameters.h"

namespace morvalden {

struct IgesFaceBrep {
    TrimmedBrep brep;
    double chord_tolerance = 0.0;  // relative chord tolerance x model size (iges_model_size)
    double max_edge_length = 0.0;  // from quality 0.3 and the model size
};

// One face on surface 0: a pcurve, coedge and loop per loop of at least three
// points (outer first, then the holes, each hole flagged even when the outer
// loop was dropped); none when no loop is left. Loops are not reoriented.
std::optional<IgesFaceBrep> iges_face_to_brep(const IgesFace& face, double relative_chord_tolerance, double model_size);

// The tessellation of the face's B-rep; empty without one.
TriangleMesh mesh_iges_face(const IgesFace& face, double relative_chord_tolerance, double model_size);

// Whether the node operations serve an entity: types 128, 143 and 144 that
// are not physically dependent and are used as geometry. A blanked surface is
// served: its node is invisible, not empty.
bool iges_serves_surface_node(const IgesEntity& entity) noexcept;

// A served node's face, built once and shared by its mesh, estimate, B-rep and
// isocurves: a 143 or 144 entity's face, or a 128 entity's whole knot domain,
// in the entity's definition space, with its B-rep and the entity's transform.
struct IgesNodeFace {
    IgesFace face;
    std::optional<IgesFaceBrep> brep;
    Transform transform;        // the node entity's matrix chain
    bool free_surface = false;  // a 128 entity: meshed on its display grid
    bool whole_surface = false;  // a B-spline face trimmed only by its domain: meshed on a grid
};

// Whether a face covers the whole domain of its B-spline surface: no holes,
// and an outer loop that runs once around the domain rectangle along its sides
// (each point on a side, every corner met, the rectangle's area enclosed).
bool iges_face_covers_whole_surface(const IgesFace& face) noexcept;
std::optional<IgesNodeFace> iges_prepare_node_face(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings);

// From a prepared face; none where the face gives no triangles or no B-rep.
std::optional<TriangleMesh> iges_node_face_mesh(const IgesNodeFace& node, const IgesConversionSettings& settings);
std::optional<std::uint64_t> iges_node_face_triangle_estimate(const IgesNodeFace& node,
                                                              const IgesConversionSettings& settings);
std::optional<TrimmedBrep> iges_node_face_brep(const IgesNodeFace& node);

// The same from the file, preparing the face on every call.
std::optional<TriangleMesh> iges_surface_node_mesh(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings);
std::optional<std::uint64_t> iges_surface_node_triangle_estimate(const IgesFile& file, const IgesEntity& entity,
                                                                 const IgesConversionSettings& settings);
std::optional<TrimmedBrep> iges_surface_node_brep(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings);

}  // namespace morvalden
