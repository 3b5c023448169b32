#include "uv_meshing/delaunay/region_triangulation.h"

#include <array>
#include <limits>
#include <optional>
#include <span>

#include "uv_meshing/delaunay/face_crossing_index.h"
#include "triangulation/cdt/constrained_delaunay.h"
#include "parameter_space/near_planarity.h"
#include "core/error.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();

// Per vertex: the first input index at its position, as every point at one
// position is the vertex of the first.
std::vector<std::uint64_t> vertex_owners(const ConstrainedDelaunay& cdt,
                                         const std::vector<std::optional<CdtVertex>>& handle)
{
    // Every handle is below the vertex count.
    std::vector<std::uint64_t> owner(cdt.vertex_count(), kUnset);
    for (std::uint64_t i = 0; i < handle.size(); ++i) {
        if (!handle[i]) continue;
        const CdtVertex h = *handle[i];
        if (owner[h] == kUnset) owner[h] = i;
    }
    return owner;
}

// Adds every loop edge as a constraint; false when some edge between two
// inserted, distinct vertices did not end up as one constraint edge.
bool constrain_loops(ConstrainedDelaunay& cdt, const std::vector<std::optional<CdtVertex>>& handle,
                     std::span<const IndexLoop> loops)
{
    const std::uint64_t n = handle.size();
    bool complete = true;
    for (const IndexLoop& loop : loops) {
        const std::size_t m = loop.size();
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint64_t a = loop[k];
            const std::uint64_t b = loop[k + 1 == m ? 0 : k + 1];
            check_index(a, n, "region loop index");
            check_index(b, n, "region loop index");
            const std::optional<CdtVertex> ha = handle[a];
            const std::optional<CdtVertex> hb = handle[b];
            if (!ha || !hb || *ha == *hb) continue;
            if (!cdt.try_insert_constraint_edge(*ha, *hb)) complete = false;
        }
    }
    return complete;
}

std::vector<Vec2> loop_points(std::span<const Vec2> points, const IndexLoop& loop)
{
    std::vector<Vec2> out;
    out.reserve(loop.size());
    for (std::uint64_t i : loop) out.push_back(points[i]);
    return out;
}

// The centroid and three probes 5 % of the way from each edge's midpoint
// towards it: the probes catch triangles that straddle a boundary, which the
// centroid alone would let through.
std::array<Vec2, 4> triangle_probes(Vec2 a, Vec2 b, Vec2 c)
{
    const Vec2 g = ((a + b) + c) * 0.3333333333333333;
    std::array<Vec2, 4> out{g, g, g, g};
    const Vec2 ends[3][2] = {{a, b}, {b, c}, {c, a}};
    for (int k = 0; k < 3; ++k) {
        const Vec2 m = (ends[k][0] + ends[k][1]) * 0.5;
        out[k + 1] = m + (g - m) * 0.05;
    }
    return out;
}

// The input points of a face's corners; false when one has none.
bool face_points(const CdtFace& face, const std::vector<std::uint64_t>& owner, std::uint64_t (&idx)[3])
{
    bool known = true;
    for (int i = 0; i < 3; ++i) {
        const CdtVertex h = face.vertices[i];
        idx[i] = h < owner.size() ? owner[h] : kUnset;
        known = known && idx[i] != kUnset;
    }
    return known;
}

// A triangle with input points at its corners, its probes and their slabs,
// kept from the count of the work to the tests.
struct Probed {
    IndexTriangle corners;
    std::array<Vec2, 4> probe;
    std::array<std::uint64_t, 4> slab;
};

// The triangles inside, in face order. Nothing is inside when the edge tests
// would exceed the budget: the triangulation bounds the work of the rest of
// the fill, and this keeps loops that cross everywhere (a boundary collapsed
// onto a line, where every row meets most edges) from making it a product of
// triangles and edges.
std::vector<IndexTriangle> classify_by_geometry(const std::vector<CdtFace>& faces,
                                                const std::vector<std::uint64_t>& owner,
                                                std::span<const Vec2> points, std::span<const IndexLoop> loops)
{
    const std::vector<Vec2> outer = loop_points(points, loops[0]);
    std::vector<std::vector<Vec2>> holes;
    holes.reserve(loops.size() - 1);
    for (std::size_t k = 1; k < loops.size(); ++k) holes.push_back(loop_points(points, loops[k]));
    // Every triangle asks four times: the index keeps that near linear in the
    // boundary length where a pass over all loop edges per question was not.
    const FaceCrossingIndex face(outer, holes);
    // The probes and their slabs are found once, for the budget and the tests.
    std::vector<Probed> probed;
    probed.reserve(faces.size());
    std::uint64_t work = 0;
    for (const CdtFace& f : faces) {
        std::uint64_t idx[3];
        if (!face_points(f, owner, idx)) continue;
        Probed& t = probed.emplace_back();
        t.corners = {idx[0], idx[1], idx[2]};
        t.probe = triangle_probes(points[idx[0]], points[idx[1]], points[idx[2]]);
        for (int k = 0; k < 4; ++k) {
            t.slab[k] = face.slab_at(t.probe[k].y);
            // Below 2^30 probes of below 2^32 edges each: no overflow.
            work += face.work_in(t.slab[k]);
        }
    }
    std::vector<IndexTriangle> out;
    if (work > region_classification_budget(4 * probed.size())) return out;
    for (const Probed& t : probed) {
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) inside = face.contains_in(t.probe[k].x, t.probe[k].y, t.slab[k]);
        if (inside) out.push_back(t.corners);
    }
    return out;
}

}  // namespace

std::uint64_t region_classification_budget(std::uint64_t probes) noexcept
{
    return kClassificationFloor + kClassificationPerProbe * probes;
}

bool point_in_face(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> holes, double x, double y)
{
    if (outer.empty() || !point_in_polygon(outer, x, y)) return false;
    for (const std::vector<Vec2>& hole : holes) {
        if (!hole.empty() && point_in_polygon(hole, x, y)) return false;
    }
    return true;
}

namespace {

// The points triangulated with the loops' edges as constraints.
struct ConstrainedRegion {
    ConstrainedDelaunay cdt;
    std::vector<std::optional<CdtVertex>> handle;  // per input point
    bool complete = false;                         // every loop edge a constraint
};

void constrain_region(ConstrainedRegion& region, std::span<const Vec2> points, std::span<const IndexLoop> loops)
{
    region.handle = region.cdt.insert_vertices(points);
    region.complete = constrain_loops(region.cdt, region.handle, loops);
}

std::vector<IndexTriangle> region_triangles(const ConstrainedRegion& region, std::span<const Vec2> points,
                                            std::span<const IndexLoop> loops)
{
    const std::vector<std::uint64_t> owner = vertex_owners(region.cdt, region.handle);
    // Closed loops: parity tells the inside, with no listing of all faces. The
    // corners come as input points, leaving out triangles with a corner that
    // has none.
    if (region.complete) return region.cdt.faces_inside_constraints(owner, kUnset);
    return classify_by_geometry(region.cdt.inner_faces(), owner, points, loops);
}

}  // namespace

std::vector<IndexTriangle> triangulate_region_constrained(std::span<const Vec2> points,
                                                          std::span<const IndexLoop> loops)
{
    if (points.size() < 3 || loops.empty()) return {};
    ConstrainedRegion region{ConstrainedDelaunay(points.size()), {}, false};
    constrain_region(region, points, loops);
    return region_triangles(region, points, loops);
}

std::vector<IndexTriangle32> triangulate_region_constrained_32(std::span<const Vec2> points,
                                                               std::span<const IndexLoop> loops)
{
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("region: more points than 32-bit indices can name");
    }
    if (points.size() < 3 || loops.empty()) return {};
    ConstrainedRegion region{ConstrainedDelaunay(points.size()), {}, false};
    constrain_region(region, points, loops);
    // Insertion numbers the vertices in input order, a new one for each point
    // at a new position: with as many vertices as points, every point has its
    // own and the handles are the input indices, which needs no table from
    // vertices to points. Most fills are so.
    if (region.complete && region.cdt.vertex_count() == points.size()) return region.cdt.faces_inside_constraints();
    const std::vector<IndexTriangle> wide = region_triangles(region, points, loops);
    std::vector<IndexTriangle32> out;
    out.reserve(wide.size());
    for (const IndexTriangle& t : wide) {
        out.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                       static_cast<std::uint32_t>(t[2])});
    }
    return out;
}

}  // namespace morvalden
