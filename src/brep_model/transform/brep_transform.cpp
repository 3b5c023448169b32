#include "brep_model/transform/brep_transform.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvalden {

namespace {

// Trimmed layers can nest as deep as a file makes them, so every walk down a
// curve is a loop, never a recursion.
Curve& innermost_mutable(Curve& curve) noexcept
{
    Curve* c = &curve;
    while (Curve::Trimmed* trimmed = c->as<Curve::Trimmed>()) c = &*trimmed->inner;
    return *c;
}

void map_frame(Frame& f, const Transform& t) noexcept
{
    f.origin = apply_point(t, f.origin);
    f.x_axis = apply_direction(t, f.x_axis);
    f.y_axis = apply_direction(t, f.y_axis);
    f.z_axis = apply_direction(t, f.z_axis);
}

void map_points(std::vector<Vec3>& points, const Transform& t) noexcept
{
    for (Vec3& p : points) p = apply_point(t, p);
}

// Maps a curve that is not Trimmed, in place.
std::optional<UnsupportedCurveError> map_plain_curve(Curve& curve, const Transform& t)
{
    if (Curve::Line* line = curve.as<Curve::Line>()) {
        line->start = apply_point(t, line->start);
        line->end = apply_point(t, line->end);
    } else if (Curve::Circle* circle = curve.as<Curve::Circle>()) {
        map_frame(circle->frame, t);
    } else if (Curve::Ellipse* ellipse = curve.as<Curve::Ellipse>()) {
        map_frame(ellipse->frame, t);
    } else if (Curve::Nurbs* nurbs = curve.as<Curve::Nurbs>()) {
        map_points(nurbs->control_points, t);
        *nurbs = nurbs_curve_new(nurbs->degree, std::move(nurbs->control_points), std::move(nurbs->weights),
                                 std::move(nurbs->knots));
    } else if (Curve::Sampled* sampled = curve.as<Curve::Sampled>()) {
        map_points(sampled->points, t);
    } else if (const Curve::Unsupported* unsupported = curve.as<Curve::Unsupported>()) {
        return UnsupportedCurveError{unsupported->name};
    }
    return std::nullopt;
}

// Transforms a curve field in place; the failure, if any, is returned.
std::optional<UnsupportedCurveError> map_curve_field(Curve& curve, const Transform& t)
{
    return map_plain_curve(innermost_mutable(curve), t);
}

}  // namespace

Curve clone_curve(const Curve& curve)
{
    // A Curve copies its Trimmed layers without recursion.
    return curve;
}

TransformResult<Curve> transform_curve(Curve curve, const Transform& t)
{
    if (std::optional<UnsupportedCurveError> failure = map_curve_field(curve, t)) return std::move(*failure);
    return curve;
}

TransformResult<TransformedSurface> transform_surface(Surface surface, const Transform& t, bool mirrored)
{
    bool flip = false;
    std::optional<UnsupportedCurveError> failure;
    if (auto* plane = surface.as<Surface::Plane>()) {
        map_frame(plane->frame, t);
    } else if (auto* cylinder = surface.as<Surface::Cylinder>()) {
        map_frame(cylinder->frame, t);
    } else if (auto* cone = surface.as<Surface::Cone>()) {
        map_frame(cone->frame, t);
    } else if (auto* sphere = surface.as<Surface::Sphere>()) {
        map_frame(sphere->frame, t);
    } else if (auto* torus = surface.as<Surface::Torus>()) {
        map_frame(torus->frame, t);
    } else if (auto* nurbs = surface.as<Surface::Nurbs>()) {
        map_points(nurbs->control_points, t);
        *nurbs = nurbs_surface_new(nurbs->degree_u, nurbs->degree_v, nurbs->count_u, nurbs->count_v,
                                   std::move(nurbs->control_points), std::move(nurbs->weights),
                                   std::move(nurbs->knots_u), std::move(nurbs->knots_v));
        flip = mirrored;
    } else if (auto* revolution = surface.as<Surface::Revolution>()) {
        failure = map_curve_field(revolution->profile, t);
        revolution->axis_origin = apply_point(t, revolution->axis_origin);
        revolution->axis_direction = apply_direction(t, revolution->axis_direction);
        // A mirror turns the spin about the mapped axis the other way round.
        if (mirrored) revolution->angle_range = {-revolution->angle_range[0], -revolution->angle_range[1]};
        flip = mirrored;
    } else if (auto* extrusion = surface.as<Surface::Extrusion>()) {
        failure = map_curve_field(extrusion->profile, t);
        extrusion->direction = apply_direction(t, extrusion->direction);
        flip = mirrored;
    } else if (auto* sum = surface.as<Surface::Sum>()) {
        // The summands add up: only one of the three terms may carry the translation.
        Transform linear = t;
        linear.translation = {};
        failure = map_curve_field(sum->first, linear);
        if (!failure) failure = map_curve_field(sum->second, linear);
        sum->offset = apply_point(t, sum->offset);
        flip = mirrored;
    }
    if (failure) return std::move(*failure);
    return TransformedSurface{std::move(surface), flip};
}

TransformResult<TrimmedBrep> transform_brep(const TrimmedBrep& brep, const Transform& t)
{
    // A face on a slot beyond the list would toggle by an out-of-range flag.
    for (const BrepFace& face : brep.faces) {
        if (face.surface) check_index(*face.surface, brep.surfaces.size(), "transform_brep: face surface");
    }

    // Copy everything, then map what lives in model space: a field added to the
    // record later is carried over instead of silently dropped.
    TrimmedBrep out = brep;
    out.bounding_box.reset();
    // Parameters of points on the unmoved curves: the moved ones are searched anew.
    out.curve_point_parameters.clear();

    if (!out.surfaces.empty()) {
        std::vector<bool> flipped(out.surfaces.size(), false);
        const bool mirrored = transform_determinant(t) < 0.0;
        for (std::size_t i = 0; i < out.surfaces.size(); ++i) {
            if (!out.surfaces[i]) continue;
            TransformResult<TransformedSurface> mapped = transform_surface(std::move(*out.surfaces[i]), t, mirrored);
            if (auto* failure = std::get_if<UnsupportedCurveError>(&mapped)) return std::move(*failure);
            TransformedSurface& done = std::get<TransformedSurface>(mapped);
            flipped[i] = done.flip;
            out.surfaces[i] = std::move(done.surface);
        }
        for (BrepFace& face : out.faces) {
            if (face.surface && flipped[static_cast<std::size_t>(*face.surface)]) face.reversed = !face.reversed;
        }
    }

    for (std::vector<Vec3>& polyline : out.polylines) map_points(polyline, t);

    for (Curve& curve : out.curves) {
        TransformResult<Curve> mapped = transform_curve(std::move(curve), t);
        if (auto* failure = std::get_if<UnsupportedCurveError>(&mapped)) return std::move(*failure);
        curve = std::move(std::get<Curve>(mapped));
    }

    for (auto& entry : out.coedge_ends) {
        entry.second.first = apply_point(t, entry.second.first);
        entry.second.second = apply_point(t, entry.second.second);
    }
    return out;
}

}  // namespace morvalden
