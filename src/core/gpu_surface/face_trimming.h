#pragma once
// Whether a (u, v) point lies on a packed face: one even-odd rule over the
// outer and inner loops together, with a ray toward growing u. Loops of fewer
// than three points take no part. The proxy meshes, the picker, the
// wireframes and the bound shapes all decide by this rule, so a point the
// picker accepts is one the proxy mesh covers.

#include <vector>

#include "core/gpu_surface/gpu_face.h"

namespace morvalden {

// An edge from loop point i to point i - 1 (the last point before the first)
// counts when v lies on one side of vi and not of vi-1 (v < vi differs from
// v < vi-1) and u lies before the crossing; the point is inside when an odd
// number of edges count. A face whose loops all take no part contains nothing.
bool uv_inside_face(const GpuFace& face, double u, double v) noexcept;

// The same rule for many points of one line of constant v: the crossings of
// the line with every loop edge, sorted, so that each u costs one bisection.
class TrimRow {
public:
    // Crossings of the line v with the face's loops (those of at least three
    // points). A crossing that is not a number can never lie beyond a u, so it
    // is left out.
    TrimRow(const GpuFace& face, double v);

    // Whether an odd number of crossings lie beyond u.
    bool inside(double u) const noexcept;

private:
    std::vector<double> crossings_;
};

}  // namespace morvalden
