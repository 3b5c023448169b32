#include "brep_tessellation/face/loop_normals.h"

#include <algorithm>

namespace morvalden {
namespace {

// Appends the loop's normals; `first` is the index of its first point among
// all loop points, as `known` counts them.
void add_loop_normals(std::vector<Vec3>& out, const UvSurface& surface, const std::vector<Vec2>& uv, std::size_t first,
                      std::span<const Vec3> known)
{
    if (uv.size() < 3) return;
    for (std::size_t k = 0; k < uv.size(); ++k) {
        out.push_back(first + k < known.size() ? known[first + k] : surface.normal(uv[k].x, uv[k].y));
    }
}

}  // namespace

std::vector<Vec3> piece_loop_normals(const UvSurface& surface, const FaceBoundary& piece, std::size_t hole_count,
                                     std::span<const Vec3> known)
{
    const std::size_t holes = std::min(hole_count, piece.holes_uv.size());
    std::size_t count = piece.outer_uv.size();
    for (std::size_t h = 0; h < holes; ++h) count += piece.holes_uv[h].size();
    std::vector<Vec3> out;
    out.reserve(count);
    add_loop_normals(out, surface, piece.outer_uv, 0, known);
    std::size_t first = piece.outer_uv.size();
    for (std::size_t h = 0; h < holes; ++h) {
        add_loop_normals(out, surface, piece.holes_uv[h], first, known);
        first += piece.holes_uv[h].size();
    }
    return out;
}

}  // namespace morvalden
