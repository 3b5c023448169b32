#pragma once
// A quick guess of how much work tessellating a B-rep takes, relative to other
// B-reps: enough to start the costly ones of a bulk run first, so that they
// do not begin last and run on alone. Read from the record only; nothing is
// sampled or evaluated.

#include "brep_model/trimmed_brep/trimmed_brep.h"

namespace morvalden {

// Sums a weight per face: its surface's kind (a plane least, curved analytic
// surfaces more, NURBS by their control points, surfaces built from curves
// most) and its coedges, whose sampling is shared with the neighbours. At
// least 0 and finite; 0 for a B-rep without faces.
double tessellation_cost(const TrimmedBrep& brep) noexcept;

// The weight of one face in that sum; 0 for an index past the faces.
double face_tessellation_cost(const TrimmedBrep& brep, std::uint64_t face) noexcept;

}  // namespace morvalden
