#pragma once
// STEP surface instances as core surfaces, placed by the face's transform:
// the elementary surfaces, swept surfaces and B-spline surfaces in every form.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "core/transform.h"
#include "step_file/step_model.h"
#include "step_geometry/step_units.h"

namespace morvalden {

enum class SurfaceReadErrorKind : std::uint8_t {
    Missing,      // a required attribute of a recognised surface ("plane position", ...)
    Invalid,      // recognised, but its data make no surface (the entity name)
    Unsupported,  // not converted ("complex surface", "OFFSET_SURFACE", ..., "other surface")
};

struct SurfaceReadError {
    SurfaceReadErrorKind kind = SurfaceReadErrorKind::Unsupported;
    std::string_view text;
    friend bool operator==(const SurfaceReadError&, const SurfaceReadError&) = default;
};

using SurfaceReadResult = std::variant<Surface, SurfaceReadError>;

// The surface, moved by `placement`.
SurfaceReadResult read_step_surface(InstanceRef ref, const Transform& placement);
// The same with a cone's semi-angle converted to radians.
SurfaceReadResult read_face_surface(InstanceRef ref, const Transform& placement, PlaneAngleFactor& angle);
SurfaceReadResult read_face_surface(InstanceRef ref, const Transform& placement);

// "swept_curve" as a converted curve; none when unreadable or Unsupported.
std::optional<Curve> read_swept_curve(InstanceRef ref);
// Degrees, control-point rows, weights and knots of any B-spline surface
// instance, placed; none when anything is missing or the counts disagree.
std::optional<NurbsSurface> read_bspline_surface_with_knots(InstanceRef ref, const Transform& placement);
// Knots expanded by multiplicities, or the knots of the instance's form.
std::optional<std::vector<double>> read_knot_vector(InstanceRef ref, std::string_view knots_attribute,
                                                    std::string_view multiplicities_attribute, std::uint64_t degree,
                                                    std::uint64_t count);

}  // namespace morvalden
