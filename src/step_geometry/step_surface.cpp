/*
 * Turns one surface instance into a core Surface moved by the caller's transform, or into an error
 * that says which attribute or entity stopped it. read_step_surface picks the reader by entity
 * name: elementary surfaces read a placed frame and their numbers, swept surfaces read a profile
 * curve and place it, and B-spline forms and complex instances go through read_spline, which
 * collects control points, weights and knots. Angles stay in the model's unit until
 * read_face_surface converts a cone's semi-angle, so callers that need radians must enter there.
 */
#include "step_geometry/step_surface.h"

#include <algorithm>
#include <cmath>

#include "brep_model/transform/brep_transform.h"
#include "core/nurbs/knots.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_curve.h"
#include "step_geometry/step_placement.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The error keeps only a view of the text, so pass a string literal or something else that
// outlives the result.
SurfaceReadError missing(std::string_view reason) { return {SurfaceReadErrorKind::Missing, reason}; }
SurfaceReadError invalid(std::string_view name) { return {SurfaceReadErrorKind::Invalid, name}; }
SurfaceReadError unsupported(std::string_view name) { return {SurfaceReadErrorKind::Unsupported, name}; }

// Callers work out identity once and pass it along; an identity leaves the coordinates exactly as
// read, with no arithmetic on them.
Vec3 place_point(const Transform& t, bool identity, Vec3 p) noexcept { return identity ? p : apply_point(t, p); }

// None covers both an absent position and one whose location is unreadable; a missing axis alone
// still gives a frame.
std::optional<Frame> placed_position(InstanceRef ref, const Transform& t, bool identity)
{
    const auto position = attribute_instance(ref, "position");
    const auto frame = position ? read_axis2_placement(*position) : std::nullopt;
    if (!frame) return std::nullopt;
    return identity ? *frame : transform_frame(*frame, t);
}

// BadWeights is kept apart from Failed because spline_surface reports it as invalid whatever error
// its caller chose for the other failures.
enum class SplineOutcome { Ok, Failed, BadWeights };

struct SplineRead {
    SplineOutcome outcome = SplineOutcome::Failed;
    NurbsSurface surface;
};

// The control points are read before the knots because the knot reader needs both counts. The
// surface in the result means something only with outcome Ok; result starts as Failed, so each
// early return of it reports failure.
SplineRead read_spline(InstanceRef ref, const Transform& t)
{
    const StepModel& model = *ref.model;
    SplineRead result;
    const StepValue du = attribute_by_name(ref, "u_degree");
    const StepValue dv = attribute_by_name(ref, "v_degree");
    // Negative degrees would wrap to huge unsigned ones.
    if (!du.is(StepValueTag::Int) || !dv.is(StepValueTag::Int) || du.int_value() < 0 || dv.int_value() < 0) {
        return result;
    }
    const auto degree_u = static_cast<std::uint64_t>(du.int_value());
    const auto degree_v = static_cast<std::uint64_t>(dv.int_value());

    const StepValue rows = attribute_by_name(ref, "control_points_list");
    if (!rows.is(StepValueTag::List)) return result;
    const auto row_values = list_values(model, rows);
    if (row_values.empty()) return result;
    const bool identity = is_identity_transform(t);
    std::vector<Vec3> points;
    ControlPointReader read_point(model);
    std::uint64_t count_v = 0;
    for (std::size_t i = 0; i < row_values.size(); ++i) {
        if (!row_values[i].is(StepValueTag::List)) return result;
        const auto row = list_values(model, row_values[i]);
        if (i == 0) {
            count_v = row.size();
            if (count_v == 0) return result;
        } else if (row.size() != count_v) {
            return result;
        }
        for (const StepValue& v : row) {
            if (!v.is(StepValueTag::Ref)) return result;
            const auto p = read_point(v);
            if (!p) return result;
            // Points are stored row after row, rows along u and columns along v: with 3 rows of 4,
            // the point in row 1, column 2 (from zero) lands at 1 * 4 + 2 = 6.
            points.push_back(place_point(t, identity, *p));
        }
    }
    const std::uint64_t count_u = row_values.size();

    std::optional<std::vector<double>> weights;
    const StepValue weight_rows = attribute_by_name(ref, "weights_data");
    if (weight_rows.is(StepValueTag::List)) {
        // A weight list that is there but not all numbers must not silently
        // turn a rational surface into a polynomial one of another shape.
        weights.emplace();
        for (const StepValue& row : list_values(model, weight_rows)) {
            if (!row.is(StepValueTag::List)) return {SplineOutcome::BadWeights, {}};
            for (const StepValue& w : list_values(model, row)) {
                const auto number = step_numeric_value(w);
                if (!number) return {SplineOutcome::BadWeights, {}};
                // Flattened in the same row order as the points, so weight k belongs to point k.
                weights->push_back(*number);
            }
        }
    }

    auto knots_u = read_knot_vector(ref, "u_knots", "u_multiplicities", degree_u, count_u);
    if (!knots_u) return result;
    auto knots_v = read_knot_vector(ref, "v_knots", "v_multiplicities", degree_v, count_v);
    if (!knots_v) return result;
    result.surface = nurbs_surface_new(degree_u, degree_v, count_u, count_v, std::move(points), std::move(weights),
                                       std::move(*knots_u), std::move(*knots_v));
    result.outcome = nurbs_surface_is_valid(result.surface) ? SplineOutcome::Ok : SplineOutcome::Failed;
    return result;
}

// The failure argument is what gets reported for anything but bad weights: a complex instance
// without control points gives Unsupported "complex surface", while one with good points but a
// text among its weights gives Invalid "B_SPLINE_SURFACE".
SurfaceReadResult spline_surface(InstanceRef ref, const Transform& t, SurfaceReadError failure)
{
    SplineRead read = read_spline(ref, t);
    if (read.outcome == SplineOutcome::Ok) return Surface{std::move(read.surface)};
    if (read.outcome == SplineOutcome::BadWeights) return invalid("B_SPLINE_SURFACE");
    return failure;
}

// read_swept_curve gives the profile in the instance's own coordinates; the placement is applied
// here, and a curve that transform_curve refuses counts as unreadable.
std::optional<Curve> placed_swept_curve(InstanceRef ref, const Transform& t, bool identity)
{
    auto curve = read_swept_curve(ref);
    if (!curve || identity) return curve;
    auto placed = transform_curve(std::move(*curve), t);
    if (auto* c = std::get_if<Curve>(&placed)) return std::move(*c);
    return std::nullopt;
}

// The profile is read before the axis, so an instance lacking both reports the profile. Origin,
// direction and profile all receive the same placement, which keeps the profile where it belongs
// relative to the axis.
SurfaceReadResult read_revolution(InstanceRef ref, const Transform& t, bool identity)
{
    auto profile = placed_swept_curve(ref, t, identity);
    if (!profile) return invalid("SURFACE_OF_REVOLUTION");
    const auto axis = attribute_instance(ref, "axis_position");
    if (!axis) return missing("revolution axis_position");
    const auto location = attribute_instance(*axis, "location");
    const auto origin = location ? read_point_coordinates(*location, "coordinates") : std::nullopt;
    if (!origin) return missing("revolution origin");
    const auto axis_direction = attribute_instance(*axis, "axis");
    // An absent or unreadable axis falls back to z, whereas an absent origin is an error.
    const Vec3 direction = (axis_direction ? read_direction(*axis_direction) : std::nullopt).value_or(Vec3{0.0, 0.0, 1.0});
    // A curve without a parameter domain cannot fill curve_range, so it ends the read. The domain
    // has to be taken before the profile is moved into r.
    const auto domain = try_curve_domain(*profile);
    if (!domain) return invalid("SURFACE_OF_REVOLUTION");
    Surface::Revolution r;
    r.axis_origin = place_point(t, identity, *origin);
    r.axis_direction = identity ? direction : apply_direction(t, direction);
    r.curve_range = {domain->first, domain->second};
    // Both ranges are one full turn, so the surface parameter is the angle itself in radians; no
    // smaller sweep is read here.
    r.angle_parameter_range = {0.0, kTwoPi};
    r.angle_range = {0.0, kTwoPi};
    r.swapped = false;
    r.profile = std::move(*profile);
    return Surface{std::move(r)};
}

SurfaceReadResult read_extrusion(InstanceRef ref, const Transform& t, bool identity)
{
    auto profile = placed_swept_curve(ref, t, identity);
    if (!profile) return invalid("SURFACE_OF_LINEAR_EXTRUSION");
    const auto vector = attribute_instance(ref, "extrusion_axis");
    if (!vector) return missing("extrusion_axis");
    const auto orientation = attribute_instance(*vector, "orientation");
    const auto direction = orientation ? read_direction(*orientation) : std::nullopt;
    if (!direction) return missing("extrusion direction");
    // A vector without a magnitude counts as length 1. The placement acts on the scaled vector:
    // direction (0, 0, 1) with magnitude 5 is (0, 0, 5) before it is moved.
    const double magnitude = attribute_number(*vector, "magnitude").value_or(1.0);
    const Vec3 d = *direction * magnitude;
    return Surface{Surface::Extrusion{std::move(*profile), identity ? d : apply_direction(t, d)}};
}

}  // namespace

std::optional<Curve> read_swept_curve(InstanceRef ref)
{
    const auto swept = attribute_instance(ref, "swept_curve");
    if (!swept) return std::nullopt;
    auto read = read_step_curve(*swept);
    auto* curve = std::get_if<Curve>(&read);
    if (!curve || curve->as<Curve::Unsupported>()) return std::nullopt;
    // transform_curve refuses an unconverted curve at any depth: such a
    // profile is one that cannot be read.
    if (innermost_curve(*curve).curve->as<Curve::Unsupported>()) return std::nullopt;
    return std::move(*curve);
}

// Explicit knots win whenever both lists are present. If either is missing or not a list, the
// knots come from the instance's form, and an instance without a known form gives none.
std::optional<std::vector<double>> read_knot_vector(InstanceRef ref, std::string_view knots_attribute,
                                                    std::string_view multiplicities_attribute, std::uint64_t degree,
                                                    std::uint64_t count)
{
    const StepModel& model = *ref.model;
    const StepValue multiplicities = attribute_by_name(ref, multiplicities_attribute);
    const StepValue knot_list = attribute_by_name(ref, knots_attribute);
    if (knot_list.is(StepValueTag::List) && multiplicities.is(StepValueTag::List)) {
        KnotLists lists(list_values(model, knot_list), list_values(model, multiplicities));
        const std::span<const double> knots = lists.knots();
        const std::span<const std::uint64_t> counts = lists.multiplicities();
        // The sum becomes an allocation size: it must be the count the surface
        // needs (count + degree + 1, which cannot wrap once degree < count).
        if (degree >= count) return std::nullopt;
        // Degree 3 with 4 points expects 4 + 3 + 1 = 8 knots, as multiplicities 4 and 4 give;
        // degree 4 with 4 points has already been refused.
        const std::uint64_t expected = count + degree + 1;
        std::uint64_t total = 0;
        const std::size_t pairs = std::min(knots.size(), counts.size());
        for (std::size_t j = 0; j < pairs; ++j) {
            // Testing inside the loop stops at the first excess, before a huge multiplicity can
            // wrap the sum or reach the expansion.
            if (__builtin_add_overflow(total, counts[j], &total) || total > expected) return std::nullopt;
        }
        return expand_knot_multiplicities(knots, counts);
    }
    const auto form = find_bspline_form(ref, kSurfaceForms);
    if (!form) return std::nullopt;
    return form_knot_vector(*form, degree, count);
}

std::optional<NurbsSurface> read_bspline_surface_with_knots(InstanceRef ref, const Transform& placement)
{
    SplineRead read = read_spline(ref, placement);
    if (read.outcome != SplineOutcome::Ok) return std::nullopt;
    return std::move(read.surface);
}

SurfaceReadResult read_step_surface(InstanceRef ref, const Transform& t)
{
    // Complex instances are tried as splines before any name is compared, so one of another kind
    // fails for lack of control points and is reported as unsupported, not as missing data.
    if (instance_is_complex(ref)) return spline_surface(ref, t, unsupported("complex surface"));
    const bool identity = is_identity_transform(t);
    const std::string_view name = instance_entity_name(ref);
    if (name == "PLANE") {
        const auto frame = placed_position(ref, t, identity);
        if (!frame) return missing("plane position");
        return Surface{Surface::Plane{*frame}};
    }
    if (name == "CYLINDRICAL_SURFACE") {
        const auto frame = placed_position(ref, t, identity);
        if (!frame) return missing("cylinder position");
        const auto radius = attribute_number(ref, "radius");
        if (!radius) return missing("cylinder radius");
        return Surface{Surface::Cylinder{*frame, *radius}};
    }
    if (name == "CONICAL_SURFACE") {
        const auto frame = placed_position(ref, t, identity);
        if (!frame) return missing("cone position");
        const auto radius = attribute_number(ref, "radius");
        if (!radius) return missing("cone radius");
        const auto angle = attribute_number(ref, "semi_angle");
        if (!angle) return missing("cone angle");
        return Surface{Surface::Cone{*frame, *radius, *angle}};
    }
    if (name == "SPHERICAL_SURFACE") {
        const auto frame = placed_position(ref, t, identity);
        if (!frame) return missing("sphere position");
        const auto radius = attribute_number(ref, "radius");
        if (!radius) return missing("sphere radius");
        return Surface{Surface::Sphere{*frame, *radius}};
    }
    if (name == "TOROIDAL_SURFACE" || name == "DEGENERATE_TOROIDAL_SURFACE") {
        const auto frame = placed_position(ref, t, identity);
        if (!frame) return missing("torus position");
        const auto major = attribute_number(ref, "major_radius");
        if (!major) return missing("torus major");
        const auto minor = attribute_number(ref, "minor_radius");
        if (!minor) return missing("torus minor");
        return Surface{Surface::Torus{*frame, *major, *minor}};
    }
    if (name == "SURFACE_OF_REVOLUTION") return read_revolution(ref, t, identity);
    if (name == "SURFACE_OF_LINEAR_EXTRUSION") return read_extrusion(ref, t, identity);
    if (name == "B_SPLINE_SURFACE_WITH_KNOTS" || name == "B_SPLINE_SURFACE" || name == "RATIONAL_B_SPLINE_SURFACE" ||
        name == "BEZIER_SURFACE" || name == "UNIFORM_SURFACE" || name == "QUASI_UNIFORM_SURFACE") {
        return spline_surface(ref, t, invalid("B_SPLINE_SURFACE"));
    }
    if (name == "OFFSET_SURFACE") return unsupported("OFFSET_SURFACE");
    if (name == "CURVE_BOUNDED_SURFACE") return unsupported("CURVE_BOUNDED_SURFACE");
    if (name == "RECTANGULAR_TRIMMED_SURFACE") return unsupported("RECTANGULAR_TRIMMED_SURFACE");
    return unsupported("other surface");
}

// Only a cone asks for the factor, so reading other surfaces does not start the unit search.
SurfaceReadResult read_face_surface(InstanceRef ref, const Transform& placement, PlaneAngleFactor& angle)
{
    SurfaceReadResult result = read_step_surface(ref, placement);
    if (auto* surface = std::get_if<Surface>(&result)) {
        if (auto* cone = surface->as<Surface::Cone>()) {
            const double factor = angle.get();
            // With degrees the factor is about 0.0174533, so 30 becomes about 0.5236; a factor
            // within 1e-12 of 1 leaves the angle exactly as read.
            if (std::abs(factor - 1.0) >= 1e-12) cone->semi_angle *= factor;
        }
    }
    return result;
}

// The factor lives for this call only, so each cone read this way repeats the unit search; to read
// many faces, share one PlaneAngleFactor through the other overload.
SurfaceReadResult read_face_surface(InstanceRef ref, const Transform& placement)
{
    PlaneAngleFactor angle(*ref.model);
    return read_face_surface(ref, placement, angle);
}

}  // namespace morvalden
