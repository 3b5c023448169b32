#include "brep/cdt/constrained_delaunay.h"
#include "brep/cdt/spatial_order.h"
#include "core/error.h"

namespace morvalden {
namespace {

constexpr std::size_t kMaxVertices = std::size_t{1} << 29;

}  // namespace

std::vector<std::optional<CdtVertex>> ConstrainedDelaunay::insert_vertices(std::span<const Vec2> points)
{
    std::vector<std::optional<CdtVertex>> result(points.size());
    // Number the accepted points in input order first, as one-by-one insertion
    // would; a point that turns out to repeat an earlier position gives its number
    // back afterwards.
    const auto base = static_cast<std::uint32_t>(points_.size());
    std::vector<std::uint32_t> id(points.size(), kNone);
    std::vector<Vec2> accepted;
    std::vector<std::uint32_t> accepted_input;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 p = points[i];
        if (!accepts_coordinate(p.x) || !accepts_coordinate(p.y)) continue;
        if (points_.size() >= kMaxVertices) fail("triangulation: too many vertices");
        id[i] = static_cast<std::uint32_t>(points_.size());
        points_.push_back(p);
        vertex_slot_.push_back(kNone);
        accepted.push_back(p);
        accepted_input.push_back(static_cast<std::uint32_t>(i));
    }
    reserve_triangles(2 * accepted.size() + 4);

    // same_as[v - base]: the vertex that took v's position.
    std::vector<std::uint32_t> same_as(points_.size() - base, kNone);
    bool repeated = false;
    for (const std::uint32_t k : brio_hilbert_order(accepted)) {
        const std::uint32_t v = id[accepted_input[k]];
        const std::uint32_t got = place(v);
        if (got == v) continue;
        repeated = true;
        if (got < v) {
            same_as[v - base] = got;
        } else {
            // A later input point got there first: the earlier one owns the vertex.
            relabel_vertex(got, v);
            same_as[got - base] = v;
        }
    }

    std::vector<std::uint32_t> renumber;
    if (repeated) {
        renumber.resize(points_.size(), kNone);
        std::uint32_t fresh = 0;
        for (std::uint32_t v = 0; v < points_.size(); ++v)
            if (v < base || same_as[v - base] == kNone) renumber[v] = fresh++;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::uint32_t v = id[i];
        if (v == kNone) continue;
        // Owners have smaller numbers than the points that repeat them.
        while (v >= base && same_as[v - base] != kNone) v = same_as[v - base];
        result[i] = (repeated ? renumber[v] : v) - 1;
    }
    if (repeated) drop_vertices(renumber);
    return result;
}

// Gives vertex `from` the number `to`, an unused number with the same position.
void ConstrainedDelaunay::relabel_vertex(std::uint32_t from, std::uint32_t to)
{
    if (lone_ == from) lone_ = to;
    if (last_ == from) last_ = to;
    if (vertex_slot_[from] == kNone) return;
    const std::uint32_t first = outgoing_slot(from);
    std::uint32_t s = first;
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0; --budget) {
        corner_[s] = to;
        s = twin_[prev(s)];
        if (s == first) {
            vertex_slot_[to] = first;
            vertex_slot_[from] = kNone;
            return;
        }
    }
    fail("triangulation: the triangles around a vertex do not close");
}

// Keeps the vertices whose new number is not kNone, renumbered.
void ConstrainedDelaunay::drop_vertices(std::span<const std::uint32_t> renumber)
{
    for (std::uint32_t& c : corner_) c = renumber[c];
    std::size_t kept = 0;
    for (std::size_t v = 0; v < points_.size(); ++v) {
        if (renumber[v] == kNone) continue;
        points_[kept] = points_[v];
        vertex_slot_[kept] = vertex_slot_[v];
        ++kept;
    }
    points_.resize(kept);
    vertex_slot_.resize(kept);
    if (last_ != kNone) last_ = renumber[last_];
    if (lone_ != kNone) lone_ = renumber[lone_];
}

}  // namespace morvalden
