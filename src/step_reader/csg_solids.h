#pragma once
// Constructive solids of exchange files (primitives, half-spaces, boolean
// results, replicas) evaluated straight into triangle meshes through the
// polygon booleans: every primitive is meshed, cut into convex polygons,
// combined by BSP booleans and turned back into a mesh. No B-rep is made.
//
// Evaluation is all or nothing: a missing attribute, an unknown entity or an
// operator other than union, intersection and difference anywhere in the tree
// gives no mesh. Trees nest at most kCsgMaxDepth levels, and a tree that names
// one sub-tree from several places is evaluated at most kCsgMaxVisits times in
// all, so a small file cannot ask for 2^64 booleans.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "csg/csg_polygon.h"
#include "step_file/step_model.h"

namespace morvalden {

inline constexpr std::uint32_t kCsgMaxDepth = 64;
inline constexpr std::uint32_t kCsgMaxVisits = 4096;
inline constexpr std::uint64_t kCsgSegments = 48;
// Side of an unbounded half-space when no operand bounds it.
inline constexpr double kCsgDefaultHalfSpaceSize = 1000.0;

bool is_csg_solid_instance(const StepModel& model, std::uint64_t id);

std::optional<TriangleMesh> csg_item_mesh(const StepModel& model, std::uint64_t id);

// One primitive (BLOCK, RIGHT_ANGULAR_WEDGE, SPHERE, TORUS, RIGHT_CIRCULAR_CONE,
// RIGHT_CIRCULAR_CYLINDER); `angle_factor` converts the file's plane angles to radians.
std::optional<TriangleMesh> csg_primitive_mesh(InstanceRef ref, double angle_factor);

// The origin and the three axes of a transformation operator, the scale
// multiplied in; none without a CARTESIAN_POINT among its parameters.
std::optional<Frame> read_transformation_operator(InstanceRef ref);

// Every vertex mapped through the frame (axes as given), planes computed again,
// polygons that become slivers dropped. A mirroring frame turns the polygons
// inside out, so their corners are reversed to keep them facing outwards.
std::vector<CsgPolygon> transform_point_lists(std::vector<CsgPolygon> polygons, const Frame& frame);

}  // namespace morvalden
