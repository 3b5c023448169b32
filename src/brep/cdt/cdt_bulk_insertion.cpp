#include "brep/cdt/constrained_delaunay.h"
#include "brep/cdt/spatial_order.h"

namespace morvalden {

std::vector<std::optional<CdtVertex>> ConstrainedDelaunay::insert_vertices(std::span<const Vec2> points)
{
    std::vector<Vec2> accepted;
    std::vector<std::uint32_t> input_of;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 p = points[i];
        if (!accepts_coordinate(p.x) || !accepts_coordinate(p.y)) continue;
        accepted.push_back(p);
        input_of.push_back(static_cast<std::uint32_t>(i));
    }
    reserve_triangles(2 * accepted.size() + 4);
    points_.reserve(points_.size() + accepted.size());
    vertex_slot_.reserve(points_.capacity());
    handle_of_.reserve(points_.capacity());

    // Gather the points in insertion order first, so that the insertion loop
    // reads its input sequentially.
    const std::vector<std::uint32_t> order = brio_hilbert_order(accepted);
    std::vector<Vec2> sorted(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = accepted[order[k]];
    std::vector<std::uint32_t> placed(order.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const std::uint32_t v = add_point(sorted[k]);
        const std::uint32_t got = place(v);
        if (got != v) {
            points_.pop_back();
            vertex_slot_.pop_back();
            handle_of_.pop_back();
        }
        placed[k] = got;
    }
    std::vector<std::uint32_t> vertex(accepted.size());
    for (std::size_t k = 0; k < order.size(); ++k) vertex[order[k]] = placed[k];
    // Handles in input order, as one-by-one insertion would give them: the first
    // input point at a position owns it.
    std::vector<std::optional<CdtVertex>> result(points.size());
    for (std::size_t k = 0; k < accepted.size(); ++k) {
        const std::uint32_t v = vertex[k];
        if (handle_of_[v] == kNone) {
            handle_of_[v] = static_cast<CdtVertex>(vertex_of_.size());
            vertex_of_.push_back(v);
        }
        result[input_of[k]] = handle_of_[v];
    }
    return result;
}

}  // namespace morvalden
