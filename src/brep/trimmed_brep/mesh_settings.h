#pragma once
// From quality values to the two lengths the face meshers work with. Callers
// hold qualities in [0, 1] and scale them by the size of the model, so a part
// is meshed alike whatever its units.

#include "brep/trimmed_brep/trimmed_brep.h"

namespace morvalden {

// size / (600 q^2 + 67), q clamped to [0, 1]: size / 67 at quality 0, size /
// 667 at quality 1. A NaN quality gives NaN (callers floor the result).
double chord_tolerance_from_quality(float quality, double size) noexcept;

// 0 (no limit) at quality <= 0, else size / (66 q^2 + 4). NaN stays NaN.
double max_edge_length_from_quality(float quality, double size) noexcept;

// The largest side of the B-rep's box: its stored box when that has a positive
// finite size, else the box of its edge polylines and of 7 x 7 samples of its
// surfaces (planes, cylinders and cones only when there are no polylines, as
// their domains may reach far beyond the trimmed part). 0 when no positive
// finite size can be found. A NURBS surface whose knot list cannot hold its
// domain is a broken record and throws InternalError.
double brep_model_size(const TrimmedBrep& brep);

}  // namespace morvalden
