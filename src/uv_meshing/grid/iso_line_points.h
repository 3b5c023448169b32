#pragma once
// Surface points along one iso-line, at increasing parameter values. A face's
// planning evaluates the lines through its box's middle more than once (for
// its grid lists, its width and its normalised plane); the points of one pass
// are handed to the next, which evaluates only the values they lack.

#include <span>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// The points of the line at `fixed` (a line of v when `along_v`) at `at`.
struct IsoLinePoints {
    bool along_v = false;
    double fixed = 0.0;
    std::vector<double> at;
    std::vector<Vec3> points;
};

// Points along the two lines through the middle of a face's box.
struct MidLinePoints {
    IsoLinePoints along_u;  // at the middle v
    IsoLinePoints along_v;  // at the middle u
};

// The points of the iso-line at `fixed` (a line of v when `along_v`) at the
// increasing `params`: a value `known` holds (bit for bit, on the same line)
// keeps its point, the others are evaluated as one grid.
std::vector<Vec3> iso_line_points(const UvSurface& surface, bool along_v, double fixed, std::span<const double> params,
                                  const IsoLinePoints* known = nullptr);

}  // namespace morvalden
