#pragma once
// The pole that closes a face whose loop runs once around the u period: the
// iso-line v = v* that shrinks to one point, on the side of the loop where the
// face lies (a sphere cap, a cone with its apex inside the face).

#include <optional>
#include <span>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// The pole line (u_first + k P / m, v*), k = 0 .. m, m = max(loop length, 8),
// from the loop's first u over one whole period (not wrapped). The side is
// the one the loop's u travels towards turned by the face's reversal: the
// domain's v end there when the surface collapses at it, else the nearest
// collapse found by bracketing and golden-section search on the 3-D extent of
// the iso-lines. None when the surface is not closed in u, the loop is empty
// or travels at most half a period in u, or no collapse is found.
std::optional<std::vector<Vec2>> find_closing_pole_line(const UvSurface& surface, std::span<const Vec2> loop,
                                                        bool face_reversed);

}  // namespace morvalden
