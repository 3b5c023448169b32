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

struct Inserted {
    std::vector<std::optional<CdtVertex>> handle;  // per input point
    std::vector<std::uint64_t> owner;              // per vertex: the first input index at its position
};

Inserted insert_points(ConstrainedDelaunay& cdt, std::span<const Vec2> points)
{
    Inserted out;
    out.handle = cdt.insert_vertices(points);
    // Every handle is below the vertex count.
    out.owner.assign(cdt.vertex_count(), kUnset);
    for (std::uint64_t i = 0; i < out.handle.size(); ++i) {
        if (!out.handle[i]) continue;
        const CdtVertex h = *out.handle[i];
        if (out.owner[h] == kUnset) out.owner[h] = i;
    }
    return out;
}

// Adds every loop edge as a constraint; false when some edge between two
// inserted, distinct vertices did not end up as one constraint edge.
bool constrain_loops(ConstrainedDelaunay& cdt, const Inserted& inserted, std::span<const IndexLoop> loops)
{
    const std::uint64_t n = inserted.handle.size();
    bool complete = true;
    for (const IndexLoop& loop : loops) {
        const std::size_t m = loop.size();
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint64_t a = loop[k];
            const std::uint64_t b = loop[k + 1 == m ? 0 : k + 1];
            check_index(a, n, "region loop index");
            check_index(b, n, "region loop index");
            const std::optional<CdtVertex> ha = inserted.handle[a];
            const std::optional<CdtVertex> hb = inserted.handle[b];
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

std::vector<IndexTriangle> triangulate_region_constrained(std::span<const Vec2> points,
                                                          std::span<const IndexLoop> loops)
{
    if (points.size() < 3 || loops.empty()) return {};
    ConstrainedDelaunay cdt;
    const Inserted inserted = insert_points(cdt, points);
    const bool complete = constrain_loops(cdt, inserted, loops);
    // Closed loops: parity tells the inside, with no listing of all faces. The
    // corners come as input points, leaving out triangles with a corner that
    // has none.
    if (complete) return cdt.faces_inside_constraints(inserted.owner, kUnset);
    return classify_by_geometry(cdt.inner_faces(), inserted.owner, points, loops);
}

}  // namespace morvalden
