#pragma once
// A conservative box of a surface patch known only by a grid of samples: the
// box of the samples, widened on each axis by how far a parabola through three
// neighbouring samples can bulge beyond the middle one (with a margin).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bounds.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct BoundShape {
    std::vector<std::optional<Vec3>> samples;  // row by row, steps + 1 per row
    std::vector<Vec3> further_points;          // the box must hold these too
    std::uint64_t steps = 0;                   // grid steps per row
};

// The box of the mapped samples and further points, widened by the bulge
// pads; empty when nothing is present.
Box3 bound_shape_box(const BoundShape& shape, const Transform& t);

}  // namespace morvalden
