#pragma once
// The small readers under every geometric reader: points, unit directions,
// axis placements as frames, the inverse of a rigid placement, trimming
// parameters and colour components. None checks the entity name of what it is
// given: whatever carries the named attributes is read. None reports a reason;
// callers attach their own.

#include <optional>
#include <span>
#include <string_view>

#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "core/vec.h"
#include "step_file/step_model.h"

namespace morvalden {

// A Real as it is, an Int converted; none for every other kind.
std::optional<double> step_numeric_value(const StepValue& value) noexcept;

// The named attribute as a list of up to three numbers: a non-number or a
// missing element gives 0, later elements are ignored; none for an absent
// attribute, another kind or an empty list.
std::optional<Vec3> read_point_coordinates(InstanceRef ref, std::string_view attribute);
// The points a spline's control point lists name, read as
// read_point_coordinates reads "coordinates" from the instance a Ref value
// names: none for any other value, a number with no instance or an instance
// without a readable point. The attribute's place is looked up once per
// entity type, not once per point: a spline names hundreds of points of one
// type.
class ControlPointReader {
public:
    explicit ControlPointReader(const StepModel& model) noexcept : model_(&model) {}
    std::optional<Vec3> operator()(const StepValue& value);

private:
    const StepModel* model_;
    std::uint32_t entity_name_ = 0xFFFFFFFF;  // whose place is held; no name yet
    std::optional<std::uint32_t> place_;
};

// "direction_ratios" normalised; a vector not longer than 1e-30 gives (0, 0, 1).
std::optional<Vec3> read_direction(InstanceRef ref);
// "location", "axis", "ref_direction" as an orthonormal right-handed frame;
// none only when the location is not a readable point.
std::optional<Frame> read_axis2_placement(InstanceRef ref);
// The frame of an entity's "position" from its location and axis alone, with
// x and y chosen as the mesh primitives choose them.
std::optional<Frame> read_axis1_frame(InstanceRef ref);

// Transposed linear part and -(R^T T): exact for orthonormal placements only.
Transform invert_rigid_transform(const Transform& t) noexcept;
bool is_identity_transform(const Transform& t) noexcept;
// Origin placed as a point, axes as vectors (not normalised again).
Frame transform_frame(const Frame& frame, const Transform& t) noexcept;

// A number, a PARAMETER_VALUE, or the first of those inside a list.
std::optional<double> read_trim_parameter(InstanceRef ref, std::string_view attribute);
// Only the first PARAMETER_VALUE inside a list.
std::optional<double> read_trim_parameter_value(InstanceRef ref, std::string_view attribute);

// The last three numbers as red, green and blue, alpha 1. Callers pass at least three.
Color4f colour_from_components(std::span<const double> components) noexcept;

}  // namespace morvalden
