#pragma once
// (u, v) trim loops for the display isocurves of faces whose coedges cannot
// give them: faces without any loop (a whole closed surface) and faces with a
// coedge that has an edge polyline but no pcurve. Their loops come from the
// face boundary builder, in one unwrapped parameter window.

#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/vec.h"

namespace morvalden {

struct IsocurveLoops {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;

    friend bool operator==(const IsocurveLoops&, const IsocurveLoops&) = default;
};

// Whether the face's loops must come from the boundary builder: it has no
// loops, or one of its coedges (through indices within their lists) has an
// edge polyline but no pcurve.
bool isocurve_face_needs_boundary(const TrimmedBrep& brep, const BrepFace& face) noexcept;

// One entry per B-rep face, in face order: the builder's loops for flagged
// faces on usable surfaces, none elsewhere and where the builder gives none.
// When no face is flagged nothing is prepared or sampled.
std::vector<std::optional<IsocurveLoops>> isocurve_face_loops(const TrimmedBrep& brep);

}  // namespace morvalden
