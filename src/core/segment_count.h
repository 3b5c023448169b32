#pragma once
// The number of facets around a full circle that the mesh and 2-D builders
// accept: circles, cylinders, cones, spheres, tori, round offset joins and
// rotational extrusions. Counts come from files (an OpenSCAD $fn, a segment
// argument), so they are bounded here, once, for every builder and for the
// readers that compute a count before handing it on.
//
// 2048 facets keep the chord within 1.2e-6 of the radius, finer than any
// printer or display resolves, while a torus or a sphere, whose triangles grow
// with the square of the count, stays below ten million triangles. A request
// below 3 gets 3.

#include <algorithm>
#include <cstdint>

namespace morvalden {

inline constexpr std::uint64_t kMinCircleSegments = 3;
inline constexpr std::uint64_t kMaxCircleSegments = 2048;

// Slices of a linear extrusion (an OpenSCAD slices argument): each adds a
// ring of wall triangles, so the count is bounded as well. 16384 slices turn a
// twist of a full turn in steps of 0.022 degrees.
inline constexpr std::uint64_t kMaxExtrusionSlices = 16384;

constexpr std::uint64_t clamp_circle_segments(std::uint64_t requested) noexcept
{
    return std::clamp(requested, kMinCircleSegments, kMaxCircleSegments);
}

}  // namespace morvalden
