#pragma once
// Triangles of a planar region given as points and closed boundary loops over
// them: a constrained Delaunay triangulation of all points with the loop edges
// as constraints (brep/cdt), from which the triangles inside the region are
// kept. Inside is told by parity across constraint edges when every loop edge
// became a constraint, and by a geometric test of each triangle otherwise
// (crossing or touching loops).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Three indices into a point list, counter-clockwise in the plane.
using IndexTriangle = std::array<std::uint64_t, 3>;

// The same with 32-bit indices.
using IndexTriangle32 = std::array<std::uint32_t, 3>;

// A closed loop of indices into a point list; the last joins the first.
using IndexLoop = std::vector<std::uint64_t>;

// The triangles inside the region bounded by `loops` (the first the outer
// boundary, the others holes), in the triangulation's face order. Points the
// triangulation refuses (NaN, or beyond its coordinate range) belong to no
// triangle; of points at one position only the lowest index is used. Empty for
// fewer than three points, no loops, or points all on one line, and when the
// geometric test would take more edge tests than
// region_classification_budget allows. Throws InternalError for a loop index
// not below the number of points.
std::vector<IndexTriangle> triangulate_region_constrained(std::span<const Vec2> points,
                                                          std::span<const IndexLoop> loops);

// The same triangles in the same order as 32-bit indices, for fewer than 2^32
// points (InternalError otherwise).
std::vector<IndexTriangle32> triangulate_region_constrained_32(std::span<const Vec2> points,
                                                               std::span<const IndexLoop> loops);

// The edge tests the geometric inside test may make for `probes` probe
// points (four per triangle): a floor that no real face's loops come near,
// plus an average of 64 edges per probe.
inline constexpr std::uint64_t kClassificationFloor = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kClassificationPerProbe = 64;
std::uint64_t region_classification_budget(std::uint64_t probes) noexcept;

// Inside the outer polygon and inside no hole, by the crossing rule; false for
// an empty outer polygon, and empty holes are ignored.
bool point_in_face(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> holes, double x, double y);

}  // namespace morvalden
