#pragma once
// The curve and surface records of a .brep file as core geometry. Lines,
// conics, B-splines, elementary surfaces, extrusions and revolutions carry over
// exactly; trimmed records give their basis; what has no exact core form
// (offsets, and parabolas and hyperbolas without a finite range) is refused
// with a note naming it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "occ_brep_reader/occ_brep_file.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"

namespace morvalden {

// Appends the text unless the list already holds it.
void note_unconverted(std::vector<std::string>& notes, std::string text);

// z = the axis, x = the x direction (both normalised, not made perpendicular),
// y = z x x. Elementary surfaces then take the written y direction instead,
// so that a left-handed placement keeps its sense of turning.
Frame frame_from_occ_axes(Vec3 origin, Vec3 axis, Vec3 x_direction) noexcept;

// A line becomes the segment between its range points (the whole record's
// range when none is given: origin to origin + direction), parameterised on
// [0, 1]; circles and ellipses keep the range, or the full turn without one;
// a parabola or hyperbola over a range becomes its exact rational quadratic arc.
std::optional<Curve> convert_occ_curve(const OccCurve& record, std::optional<std::pair<double, double>> range,
                                       std::vector<std::string>& notes);

std::optional<Surface> convert_occ_surface(const OccSurface& record, std::vector<std::string>& notes);

// The file orients faces by the normal that its surface parameters give
// (d/du x d/dv); the core takes an elementary surface's normal from its frame
// (z, or outward). The two disagree exactly when the frame is left-handed.
bool occ_frame_is_indirect(const Surface& surface) noexcept;

// The file measures a cone's second parameter along its slanted side, the core
// cone along its axis: a parameter-space curve on a cone of this half-angle is
// mapped from the one to the other (v times cos(semi_angle)).
Curve occ_cone_pcurve(Curve pcurve, double semi_angle);

}  // namespace morvalden
