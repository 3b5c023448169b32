#pragma once
// Iso-parameter lines inside a face along which its surface shrinks to one
// point (a cone's apex, a sphere's pole lying inside the face's range). A face
// that spans such a line triangulates badly as one piece, so it is cut into
// slabs along the lines before meshing. The search samples a coarse lattice of
// lines over the face's parameter box, measures how far each line's points
// spread in 3-D, and refines every sharp local minimum of the spread with a
// golden-section search.

#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

struct CollapseLines {
    std::vector<double> v_lines;  // values c of lines v = c, ascending
    std::vector<double> u_lines;  // values c of lines u = c, ascending

    friend bool operator==(const CollapseLines&, const CollapseLines&) = default;
};

// The collapse lines strictly inside the outer loop's parameter box. Nothing
// for a plane or for a face whose outer loop has no finite positive 3-D size.
CollapseLines find_collapse_lines(const UvSurface& surface, const FaceBoundary& face);

// The face cut into slabs along the lines: first along the v lines, then each
// slab along the u lines. Where a cut is declined the piece stays whole; with
// no lines the result is the face itself, its lists taken over.
std::vector<FaceBoundary> split_face_at_collapse_lines(const UvSurface& surface, FaceBoundary face,
                                                       const CollapseLines& lines);

// The spread of the line at t of one direction, probed at the seven values
// lo + k (hi - lo) / 6 of the other: the largest 3-D distance from its first
// probe point to the others (NaN distances ignored), at least 0.
double collapse_line_spread(const UvSurface& surface, bool lines_of_v, double t, double probe_lo, double probe_hi);

}  // namespace morvalden
