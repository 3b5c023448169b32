#pragma once
// The surfaces that IGES faces lie on: planes (108), surfaces of revolution
// (120) and rational B-spline surfaces (128), as core surfaces together with
// what it takes to carry a model-space point into their parameter space.
// A surface is built in the definition space of the entity that names it.

#include <optional>
#include <variant>
#include <vector>

#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"
#include "iges_reader/iges_file.h"
#include "iges_reader/iges_parameters.h"

namespace morvalden {

// A surface of revolution with its generatrix kept for projection: u is the
// rotation angle, v the generatrix's chord-length parameter in [0, 1].
struct IgesRevolution {
    std::vector<Vec3> generatrix_points;
    std::vector<double> generatrix_parameters;  // cumulative chord length over the total
    std::vector<Vec2> profile;                  // (axial, radial) of each generatrix point
    Surface surface;                            // of kind Revolution
    Vec3 axis_origin;
    Vec3 axis_direction;                        // unit length

    friend bool operator==(const IgesRevolution&, const IgesRevolution&) = default;
};

// A plain surface (a Plane or a Nurbs surface), or a revolution.
struct IgesSurface {
    std::variant<Surface, IgesRevolution> kind;

    const Surface& surface() const noexcept
    {
        if (const auto* r = std::get_if<IgesRevolution>(&kind)) return r->surface;
        return std::get<Surface>(kind);
    }

    friend bool operator==(const IgesSurface&, const IgesSurface&) = default;
};

// A type 128 entity whose counts agree; the file's points, listed with u
// running fastest, stored in rows along u.
std::optional<NurbsSurface> iges_bspline_surface(const IgesEntity& entity);
bool iges_nurbs_surface_is_consistent(const NurbsSurface& surface) noexcept;

// The surface of a 108, 120 or 128 entity; none for every other type and for
// one that cannot be built.
std::optional<IgesSurface> iges_underlying_surface(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings);

// (u, v) of a model-space point on a plane or a revolution (the angle in
// (-pi, pi], not moved into the surface's range); none on a B-spline surface.
std::optional<Vec2> project_point_to_iges_surface(const IgesSurface& surface, Vec3 point);

// The parameter rectangle as 96 points, 24 a side, counter-clockwise, the
// first not repeated; none for a plane, which has no natural boundary.
std::optional<std::vector<Vec2>> iges_surface_domain_loop(const IgesSurface& surface);

}  // namespace morvalden
