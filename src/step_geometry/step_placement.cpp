/*
 * Reads points, directions, placements, trim values and colours from STEP attributes, and provides
 * small helpers for rigid transforms. Coordinates and direction ratios go through point_of_list,
 * and direction ratios are then normalised, so the frame code can rely on unit axes. A missing
 * location makes a placement unreadable, while a missing axis falls back to a default.
 */
#include "step_geometry/step_placement.h"

#include <cmath>

#include "csg/mesh_primitives.h"
#include "step_file/instance_queries.h"

namespace morvalden {
namespace {

// Unwraps PARAMETER_VALUE(x) to x. The tag is tested before type_name is asked for, and an empty
// or non-numeric content gives none.
std::optional<double> parameter_value_of(const StepModel& model, const StepValue& value)
{
    if (!value.is(StepValueTag::Typed) || entity_name_of(model, value.type_name()) != "PARAMETER_VALUE") {
        return std::nullopt;
    }
    const auto inner = list_values(model, value);
    if (inner.empty()) return std::nullopt;
    return step_numeric_value(inner.front());
}

// A list of up to three numbers as read_point_coordinates reads it.
std::optional<Vec3> point_of_list(const StepModel& model, const StepValue& list)
{
    if (!list.is(StepValueTag::List)) return std::nullopt;
    const auto values = list_values(model, list);
    if (values.empty()) return std::nullopt;
    // Coordinates that are absent or not numeric stay 0, so the list (3, 4) reads as (3, 4, 0).
    // Only an empty list or a value that is no list gives none.
    double c[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i) c[i] = step_numeric_value(values[i]).value_or(0.0);
    return Vec3{c[0], c[1], c[2]};
}

// A vector too short to normalise, or one with a NaN component, becomes +Z, so no division by zero
// reaches the frames.
Vec3 unit_or_z(Vec3 v) noexcept
{
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l > 1e-30) return {v.x / l, v.y / l, v.z / l};
    return {0.0, 0.0, 1.0};
}

// None means the direction is absent or unreadable, which lets each caller choose its own default
// axis.
std::optional<Vec3> referenced_direction(InstanceRef ref, std::string_view attribute)
{
    const auto target = attribute_instance(ref, attribute);
    if (!target) return std::nullopt;
    return read_direction(*target);
}

}  // namespace

std::optional<double> step_numeric_value(const StepValue& value) noexcept
{
    if (value.is(StepValueTag::Real)) return value.real_value();
    if (value.is(StepValueTag::Int)) return static_cast<double>(value.int_value());
    return std::nullopt;
}

std::optional<Vec3> read_point_coordinates(InstanceRef ref, std::string_view attribute)
{
    return point_of_list(*ref.model, attribute_by_name(ref, attribute));
}

// Remembers where "coordinates" sits for the last entity name, so a run of points of one type
// looks it up once. Complex records bypass this cache and find the attribute by name each time.
std::optional<Vec3> ControlPointReader::operator()(const StepValue& value)
{
    const auto target = value_instance(*model_, value);
    if (!target) return std::nullopt;
    const InstanceRecord& record = instance_record(*target);
    if (record.complex) return read_point_coordinates(*target, "coordinates");
    if (record.name != entity_name_) {
        entity_name_ = record.name;
        place_ = attribute_place(*model_, record.name, "coordinates");
    }
    const auto values = list_values(*model_, record.start, record.count);
    // The place comes from the entity type, not this record, so a record with too few values must
    // be caught before indexing.
    if (!place_ || *place_ >= values.size()) return std::nullopt;
    return point_of_list(*model_, values[*place_]);
}

std::optional<Vec3> read_direction(InstanceRef ref)
{
    const auto ratios = read_point_coordinates(ref, "direction_ratios");
    if (!ratios) return std::nullopt;
    return unit_or_z(*ratios);
}

std::optional<Frame> read_axis2_placement(InstanceRef ref)
{
    const auto location = attribute_instance(ref, "location");
    if (!location) return std::nullopt;
    const auto origin = read_point_coordinates(*location, "coordinates");
    if (!origin) return std::nullopt;
    const Vec3 z = referenced_direction(ref, "axis").value_or(Vec3{0.0, 0.0, 1.0});
    const Vec3 r = referenced_direction(ref, "ref_direction").value_or(Vec3{1.0, 0.0, 0.0});
    // Removes the part of r along z, which makes x perpendicular to a z that is kept exactly. For
    // z = (0,0,1) and r along (1,0,1), this leaves (0.707,0,0), normalised to (1,0,0), and y = z ×
    // x = (0,1,0).
    Vec3 x = r - z * dot(r, z);
    const double xx = dot(x, x);
    if (xx > 1e-20) {
        x = x / std::sqrt(xx);
    } else {
        // Here r is parallel to z, so another start vector is needed. The 0.9 test picks one well
        // away from z: for z = (1,0,0) it takes (0,1,0), which gives y = (0,0,1).
        const Vec3 t = std::abs(z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const Vec3 x2 = t - z * dot(t, z);
        const double l = std::sqrt(dot(x2, x2));
        x = l > 1e-30 ? x2 / l : Vec3{0.0, 0.0, 1.0};
    }
    return Frame{*origin, x, cross(z, x), z};
}

// The file fixes only the origin and the axis here; frame_from_axis_placement chooses x and y. The
// placement is looked up through ref's "position", so ref is the owning entity and not the
// placement itself.
std::optional<Frame> read_axis1_frame(InstanceRef ref)
{
    const auto position = attribute_instance(ref, "position");
    if (!position) return std::nullopt;
    const auto location = attribute_instance(*position, "location");
    if (!location) return std::nullopt;
    const auto origin = read_point_coordinates(*location, "coordinates");
    if (!origin) return std::nullopt;
    const Vec3 axis = referenced_direction(*position, "axis").value_or(Vec3{0.0, 0.0, 1.0});
    const MeshFrame f = frame_from_axis_placement(*origin, axis);
    return Frame{f.origin, f.x, f.y, f.z};
}

// Transposes the axes and turns the translation back through them, which is an inverse only while
// the axes are orthonormal; a scaled transform would come out wrong. For x to (0,1,0), y to
// (-1,0,0) and translation (5,0,0), the new translation is (0,5,0).
Transform invert_rigid_transform(const Transform& t) noexcept
{
    Transform r;
    r.x = {t.x.x, t.y.x, t.z.x};
    r.y = {t.x.y, t.y.y, t.z.y};
    r.z = {t.x.z, t.y.z, t.z.z};
    r.translation = {-dot(t.x, t.translation), -dot(t.y, t.translation), -dot(t.z, t.translation)};
    return r;
}

// Compares with == and adds no tolerance, so a transform that is off by rounding is not taken as
// the identity.
bool is_identity_transform(const Transform& t) noexcept
{
    return t == Transform{};
}

Frame transform_frame(const Frame& frame, const Transform& t) noexcept
{
    return {apply_point(t, frame.origin), apply_direction(t, frame.x_axis), apply_direction(t, frame.y_axis),
            apply_direction(t, frame.z_axis)};
}

// Accepts a bare number, a PARAMETER_VALUE, or a list, whose first entry of either kind wins. In
// (#12, PARAMETER_VALUE(0.5)) the point reference is passed over and 0.5 returned.
std::optional<double> read_trim_parameter(InstanceRef ref, std::string_view attribute)
{
    const StepModel& model = *ref.model;
    const StepValue value = attribute_by_name(ref, attribute);
    if (auto number = step_numeric_value(value)) return number;
    if (value.is(StepValueTag::Typed)) return parameter_value_of(model, value);
    if (!value.is(StepValueTag::List)) return std::nullopt;
    for (const StepValue& element : list_values(model, value)) {
        if (auto number = step_numeric_value(element)) return number;
        if (auto parameter = parameter_value_of(model, element)) return parameter;
    }
    return std::nullopt;
}

// Stricter than read_trim_parameter: only a PARAMETER_VALUE inside a list counts. From (0.25,
// PARAMETER_VALUE(0.5)) this returns 0.5, where the other returns 0.25.
std::optional<double> read_trim_parameter_value(InstanceRef ref, std::string_view attribute)
{
    const StepModel& model = *ref.model;
    const StepValue value = attribute_by_name(ref, attribute);
    if (!value.is(StepValueTag::List)) return std::nullopt;
    for (const StepValue& element : list_values(model, value)) {
        if (auto parameter = parameter_value_of(model, element)) return parameter;
    }
    return std::nullopt;
}

// Uses the last three components, so leading extra values are ignored: {9, 0.1, 0.2, 0.3} gives
// red 0.1. Fewer than three leave the default colour, and values are not clamped.
Color4f colour_from_components(std::span<const double> components) noexcept
{
    Color4f c;
    if (components.size() < 3) return c;
    const std::size_t n = components.size();
    c.r = static_cast<float>(components[n - 3]);
    c.g = static_cast<float>(components[n - 2]);
    c.b = static_cast<float>(components[n - 1]);
    c.a = 1.0f;
    return c;
}

}  // namespace morvalden
