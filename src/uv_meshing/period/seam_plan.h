#pragma once
// How to join the two seam loops of a face on a closed surface into one band
// whose seam edge avoids every other loop of the face. The plan is computed on
// copies; the caller applies it to its own loops, in this order: closing
// points, then seam points, then the rotation of the first loop of the pair
// (followed by making coordinate m continuous), because each step's indices
// refer to the loops as the previous steps left them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/period/seam_pair.h"
#include "core/vec.h"

namespace morvalden {

// A point to append at the end of a seam loop so that it closes over exactly
// one period.
struct SeamClosingPoint {
    std::uint64_t loop = 0;
    Vec2 point;

    friend constexpr bool operator==(const SeamClosingPoint&, const SeamClosingPoint&) = default;
};

// A point to insert into a loop at position segment + 1, at p[segment] +
// t (p[segment + 1] - p[segment]).
struct SeamCutPoint {
    std::uint64_t loop = 0;
    std::uint64_t segment = 0;
    double t = 0.0;

    friend constexpr bool operator==(const SeamCutPoint&, const SeamCutPoint&) = default;
};

struct SeamPlan {
    std::vector<SeamClosingPoint> closing_points;  // at most one per seam loop
    std::vector<SeamCutPoint> seam_points;
    SeamPair pair;              // computed on the loops as edited by the plan
    std::uint64_t rotation = 0; // how far to rotate the pair's first loop; 0: none

    friend bool operator==(const SeamPlan&, const SeamPlan&) = default;
};

// None when the loops hold no seam pair (find_seam_pair), or when the edited
// loops no longer do. A period that is not usable (0 for a direction that is
// not periodic) makes the pair's own period stand in and asks for no closing
// points. The loops are only read.
std::optional<SeamPlan> unwrap_loops_on_periodic_face(std::span<const std::vector<Vec2>> loops, double period_u,
                                                      double period_v);

}  // namespace morvalden
