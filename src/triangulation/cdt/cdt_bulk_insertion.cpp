#include "triangulation/cdt/constrained_delaunay.h"

#include <algorithm>
#include "triangulation/cdt/spatial_order.h"

namespace morvalden {

std::vector<std::optional<CdtVertex>> ConstrainedDelaunay::insert_vertices(std::span<const Vec2> points)
{
    // Usually every point is accepted and the input is used as it is.
    std::vector<Vec2> accepted;
    std::vector<std::uint32_t> input_of;
    const bool all_accepted = std::all_of(points.begin(), points.end(), [](Vec2 p) {
        return accepts_coordinate(p.x) && accepts_coordinate(p.y);
    });
    if (!all_accepted) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec2 p = points[i];
            if (!accepts_coordinate(p.x) || !accepts_coordinate(p.y)) continue;
            accepted.push_back(p);
            input_of.push_back(static_cast<std::uint32_t>(i));
        }
    }
    const std::span<const Vec2> usable = all_accepted ? points : std::span<const Vec2>(accepted);
    reserve_triangles(2 * usable.size() + 4);
    points_.reserve(points_.size() + usable.size());
    vertex_slot_.reserve(points_.capacity());
    handle_of_.reserve(points_.capacity());

    const std::vector<std::uint32_t> order = brio_hilbert_order(usable);
    std::vector<std::uint32_t> vertex(usable.size());  // internal vertex of each usable point
    for (const std::uint32_t k : order) {
        const std::uint32_t v = add_point(usable[k]);
        const std::uint32_t got = place(v);
        if (got != v) {
            points_.pop_back();
            vertex_slot_.pop_back();
            handle_of_.pop_back();
        }
        vertex[k] = got;
    }
    // Handles in input order, as one-by-one insertion would give them: the first
    // input point at a position owns it.
    std::vector<std::optional<CdtVertex>> result(points.size());
    for (std::size_t k = 0; k < usable.size(); ++k) {
        const std::uint32_t v = vertex[k];
        if (handle_of_[v] == kNone) {
            handle_of_[v] = static_cast<CdtVertex>(vertex_of_.size());
            vertex_of_.push_back(v);
        }
        result[all_accepted ? k : input_of[k]] = handle_of_[v];
    }
    return result;
}

}  // namespace morvalden
