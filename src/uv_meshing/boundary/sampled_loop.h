#pragma once
// The working records of the face boundary builder: a loop as parallel (u, v)
// and 3-D lists, and a sampled loop with the role it plays in the face. Every
// insertion, removal, rotation and reversal is made to both lists at once.

#include <vector>

#include "core/vec.h"

namespace morvalden {

struct UvLoop {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;

    friend bool operator==(const UvLoop&, const UvLoop&) = default;
};

// outer and hole come from the B-rep loop's flag; a loop closing a face at a
// pole is a hole; the general band re-makes every loop as rebuilt.
enum class LoopRole { outer, hole, rebuilt };

struct SampledLoop {
    std::vector<Vec2> uv;
    LoopRole role = LoopRole::outer;
    std::vector<Vec3> points;

    friend bool operator==(const SampledLoop&, const SampledLoop&) = default;
};

}  // namespace morvalden
