#include "triangulation/cdt/constrained_delaunay.h"

#include <algorithm>
#include <bit>
#include "triangulation/cdt/spatial_order.h"

namespace morvalden {
namespace {

// Whether accepts_coordinate holds for both coordinates of every point, by
// the bits of the magnitudes: for doubles of one sign the order of the bits
// is the numeric order, with NaN above infinity, so the range is one
// subtraction and one comparison, and only an exact zero, which is rare,
// takes a second.
bool all_coordinates_accepted(std::span<const Vec2> points) noexcept
{
    constexpr std::uint64_t lo = std::bit_cast<std::uint64_t>(0x1p-142) << 1;  // the sign shifted out
    constexpr std::uint64_t hi = std::bit_cast<std::uint64_t>(0x1p201) << 1;
    const auto accepted = [](double c) {
        const std::uint64_t m = std::bit_cast<std::uint64_t>(c) << 1;
        return m - lo <= hi - lo || m == 0;
    };
    for (const Vec2 p : points)
        if (!accepted(p.x) || !accepted(p.y)) return false;
    return true;
}

}  // namespace

ConstrainedDelaunay::ConstrainedDelaunay(std::size_t expected_vertices)
{
    // The sizes insert_vertices reserves for that many points on an empty
    // triangulation, so that it reserves nothing more.
    points_.reserve(expected_vertices + 1);
    vertex_slot_.reserve(expected_vertices + 1);
    handle_of_.reserve(expected_vertices + 1);
    vertex_of_.reserve(expected_vertices);
    points_.push_back(Vec2{});
    vertex_slot_.push_back(kNone);
    handle_of_.push_back(kNone);
}

std::vector<std::optional<CdtVertex>> ConstrainedDelaunay::insert_vertices(std::span<const Vec2> points, Kernels kernels)
{
    // Usually every point is accepted and the input is used as it is.
    std::vector<Vec2> accepted;
    std::vector<std::uint32_t> input_of;
    const bool all_accepted = all_coordinates_accepted(points);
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
    vertex_of_.reserve(vertex_of_.size() + usable.size());

    // The whole box at once, rather than a step at each point that leaves it;
    // the spatial order takes the same box.
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (const Vec2 p : usable) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    if (!usable.empty()) widen_box(lo, hi);
    const std::vector<std::uint64_t> order = brio_hilbert_keys(usable, lo, hi);
    std::vector<std::uint32_t> vertex(usable.size());  // internal vertex of each usable point
    start_bulk_walk(usable);
    struct EndBulk {
        std::optional<BulkWalk>& bulk;
        ~EndBulk() { bulk.reset(); }
    } end_bulk{bulk_};
    place_in_order(usable, order, vertex, kernels);
    // Handles in input order, as one-by-one insertion would give them: the first
    // input point at a position owns it. They are worked out in place of the
    // vertices before any is stored as an optional, whose flag is a byte that
    // may alias every array here and would have them fetched again per point.
    // The handle table has room for every point (reserved above).
    std::uint32_t* const handle_of = handle_of_.data();
    auto handles = static_cast<CdtVertex>(vertex_of_.size());
    vertex_of_.resize(vertex_of_.size() + usable.size());
    std::uint32_t* const vertex_of = vertex_of_.data();
    for (std::uint32_t& v : vertex) {
        if (handle_of[v] == kNone) {
            handle_of[v] = handles;
            vertex_of[handles++] = v;
        }
        v = handle_of[v];
    }
    vertex_of_.resize(handles);
    std::vector<std::optional<CdtVertex>> result(points.size());
    if (all_accepted) {
        for (std::size_t k = 0; k < usable.size(); ++k) result[k] = vertex[k];
    } else {
        for (std::size_t k = 0; k < usable.size(); ++k) result[input_of[k]] = vertex[k];
    }
    return result;
}

void ConstrainedDelaunay::start_bulk_walk(std::span<const Vec2> points) { bulk_.emplace(BulkWalk{points, std::nullopt}); }

// From now on in this call, every vertex placed is noted in a grid over the
// call's points, and the walks start from the vertex the grid gives. The
// vertices so far are those below `vertices`.
void ConstrainedDelaunay::start_walk_hints(std::uint32_t vertices)
{
    const std::span<const Vec2> points = bulk_->points;
    Vec2 lo = points.front(), hi = points.front();
    for (const Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    WalkHintGrid& hints = bulk_->hints.emplace(lo, hi, points.size() + vertices);
    for (std::uint32_t v = 1; v < vertices; ++v) {
        if (vertex_slot_[v] != kNone) hints.note(points_[v], v);
    }
}

}  // namespace morvalden
