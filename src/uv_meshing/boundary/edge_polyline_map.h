#pragma once
// The 3-D samples of every edge, stored by the first face that samples it and
// reused by every later face on that edge, so that the faces on both sides of
// an edge start from the same points. One map per face-meshing run; keyed by
// the edge key of the trim loop sources. Nothing depends on its iteration order.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/vec.h"

namespace morvalden {

using EdgePolylineMap = std::unordered_map<std::uint64_t, std::vector<Vec3>>;

}  // namespace morvalden
