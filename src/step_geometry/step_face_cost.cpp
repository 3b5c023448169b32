/*
 * Estimates meshing work as a sum of face weights, taken from entity names and list lengths. Each
 * face is unwrapped, its surface weighed by type, and a quarter added per loop edge, so a plane
 * with one loop of four edges gives 1 + 4 * 0.25 = 2. Nothing is remembered between faces, so an
 * edge shared by two of them counts in both.
 */
#include "step_geometry/step_face_cost.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "step_file/instance_queries.h"
#include "step_geometry/step_faces.h"

namespace morvalden {
namespace {

constexpr double kPerEdge = 0.25;
// Caps a spline surface at 4 + 4096 / 16 = 260, so that one huge net cannot outweigh everything
// else without limit.
constexpr std::uint64_t kCountedControlPoints = 4096;

bool is_spline_surface(InstanceRef surface)
{
    // An instance may consist of several parts, so each name is tried; the prefix also matches
    // longer names such as B_SPLINE_SURFACE_WITH_KNOTS.
    for (const InstancePart& part : instance_parts(surface)) {
        if (part.entity_name.starts_with("B_SPLINE_SURFACE")) return true;
    }
    return false;
}

std::uint64_t control_point_count(InstanceRef surface)
{
    const StepModel& model = *surface.model;
    std::uint64_t count = 0;
    // The net is a list of rows, and summing their lengths needs no equal rows: four rows of four
    // give 16, which adds 1 to the weight.
    for (const StepValue& row : list_values(model, attribute_by_name(surface, "control_points_list"))) {
        count += list_values(model, row).size();
    }
    return count;
}

double surface_weight(InstanceRef surface)
{
    const std::string_view name = instance_entity_name(surface);
    if (name == "PLANE") return 1.0;
    if (name == "CYLINDRICAL_SURFACE" || name == "CONICAL_SURFACE") return 2.0;
    if (name == "SPHERICAL_SURFACE" || name == "TOROIDAL_SURFACE" || name == "DEGENERATE_TOROIDAL_SURFACE") return 4.0;
    if (is_spline_surface(surface)) {
        return 4.0 + static_cast<double>(std::min(control_point_count(surface), kCountedControlPoints)) / 16.0;
    }
    return 6.0;
}

// The edges of one bound's loop: an edge loop's oriented edges, a poly loop's
// points, one for a vertex loop or anything else.
std::size_t loop_edge_count(InstanceRef bound)
{
    const StepModel& model = *bound.model;
    const auto loop = attribute_instance(bound, "bound");
    if (!loop) return 1;
    // The attribute found decides the kind of loop, not the entity name.
    if (const StepValue edges = attribute_by_name(*loop, "edge_list"); edges.is(StepValueTag::List)) {
        return list_values(model, edges).size();
    }
    if (const StepValue polygon = attribute_by_name(*loop, "polygon"); polygon.is(StepValueTag::List)) {
        // A polygon closes back to its first point, so it has as many edges as points.
        return list_values(model, polygon).size();
    }
    return 1;
}

double face_weight(const StepModel& model, std::uint64_t face_id)
{
    const std::optional<OrientedFace> resolved = resolve_oriented_face(model, face_id);
    if (!resolved) return 1.0;
    const InstanceRef face = resolved->face;
    std::optional<InstanceRef> surface = attribute_instance(face, "face_geometry");
    if (!surface) surface = attribute_instance(face, "basis_surface");
    // A surface collected where a face was expected: bounded by its domain, four sides.
    if (!surface) return surface_weight(face) + 4 * kPerEdge;
    double weight = surface_weight(*surface);
    StepValue bounds = attribute_by_name(face, "bounds");
    if (!bounds.is(StepValueTag::List)) bounds = attribute_by_name(face, "boundaries");
    for (const StepValue& v : list_values(model, bounds)) {
        const auto bound = value_instance(model, v);
        // A bound that does not resolve still counts as one edge.
        weight += kPerEdge * static_cast<double>(bound ? loop_edge_count(*bound) : 1);
    }
    return weight;
}

}  // namespace

double step_faces_meshing_cost(const StepModel& model, std::span<const PlacedFace> faces)
{
    double cost = 0.0;
    for (const PlacedFace& face : faces) cost += face_weight(model, face.face_id);
    return cost;
}

}  // namespace morvalden
