#pragma once
// Conservative boxes of packed faces without tessellating them. Each face is
// turned once into a bound shape (core/gpu_surface/bound_shape.h): a grid of
// surface samples over its (u, v) rectangle, present where the sample lies on
// the face, and its loop points lifted to 3-D. Boxing a shape under any affine
// transform is then cheap, and the box is widened so that the surface between
// neighbouring samples stays inside it. Nothing here fails; a sample that is
// not a number never moves a bound.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/gpu_surface/bound_shape.h"
#include "core/gpu_surface/gpu_face.h"
#include "core/transform.h"

namespace morvalden {

// Grid steps (u, v) by surface kind: a plane 1 x 1, cylinders and cones 32 x 1,
// spheres 32 x 16, tori 32 x 32, revolutions 32 around and 64 along the
// profile, extrusions 64 x 1, sums 64 x 64; NURBS 4 per control point (8 to
// 128 each way), both scaled down together to about 400 cells.
std::pair<std::uint64_t, std::uint64_t> bound_shape_steps(const Surface& surface) noexcept;

// Samples row by row (row r at the r-th v), present when inside the face's
// loops; an outer loop of fewer than three points makes every sample present.
// A sample on a side of the (u, v) rectangle is classified a millionth of the
// range inside it, so that the far sides count like the near ones.
BoundShape gpu_face_bound_shape(const GpuFace& face);

// None for an empty list.
std::optional<std::vector<BoundShape>> gpu_faces_bound_shapes(std::span<const GpuFace> faces);

// None for an empty list; otherwise the union of the faces' boxes under the
// transform, empty boxes skipped (all empty: a present, empty box).
std::optional<Box3> gpu_faces_bounds(std::span<const GpuFace> faces, const Transform& transform);

// The union of the shapes' boxes under the transform, empty boxes skipped; the
// empty box when nothing is left.
Box3 placed_bounds_of_shapes(std::span<const BoundShape> shapes, const Transform& transform);

}  // namespace morvalden
