/*
 * Merges coincident vertices, chains to each edge the triangles that use it, and marks as curved
 * both triangles beside a gently bent edge. Curved triangles are then cut by the three axis planes
 * through the box centre, and after those sections come the outline edges: sharp ones, and those
 * not used exactly twice, where some triangle beside them is not curved. Normals must be ready
 * before the curved marks, and the marks before either output pass. Sections are cut from the
 * original positions, while outline edges run between merged representatives.
 */
#include "core/mesh/mesh_section_lines.h"

#include <limits>

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_edge_table.h"
#include "core/mesh/mesh_vertex_merge.h"

namespace morvalden {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Neighbouring facets of a smoothly tessellated surface meet at a cosine in
// [kCurvedMin, kFlatMin); below that the edge is sharp, above it the faces are coplanar.
constexpr double kCurvedMin = 0.766;
constexpr double kFlatMin = 0.999999;

struct TriangleNormal {
    Vec3 unit;
    bool valid = false;
};

// One use of an edge by a triangle, chained per edge in triangle order.
struct EdgeUse {
    std::uint32_t triangle = 0;
    std::uint32_t next = kNone;
};

struct SectionEdge {
    std::uint32_t first_use = kNone;
    std::uint32_t last_use = kNone;
    std::uint32_t use_count = 0;
};

// An entry joins edges exactly when lookup reports a new edge, so the numbers lookup gives out
// index edges directly.
struct EdgeTable {
    explicit EdgeTable(std::size_t index_count) : lookup(index_count) {}
    UndirectedEdgeTable lookup;
    std::vector<SectionEdge> edges;  // by edge number, in order of first use
    std::vector<EdgeUse> uses;
};

EdgeTable collect_edges(const TriangleMesh& mesh, const MergedVertices& merged)
{
    EdgeTable table(mesh.indices.size());
    // Worst cases: pages that are never written cost nothing.
    table.uses.reserve(mesh.triangle_count() * 3);
    table.edges.reserve(mesh.triangle_count() * 3);
    const std::size_t count = mesh.triangle_count();
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t m[3] = {merged.of_position[mesh.indices[3 * k]],
                                    merged.of_position[mesh.indices[3 * k + 1]],
                                    merged.of_position[mesh.indices[3 * k + 2]]};
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = m[j], b = m[(j + 1) % 3];
            // Merging can bring two corners of a triangle onto one vertex. That side is no edge,
            // and the other two sides then count as two uses of one edge by the same triangle.
            if (a == b) continue;
            const UndirectedEdgeTable::Use e = table.lookup.use(a, b);
            const auto use = static_cast<std::uint32_t>(table.uses.size());
            table.uses.push_back({static_cast<std::uint32_t>(k), kNone});
            if (e.first) {
                table.edges.push_back({use, use, 1});
            } else {
                SectionEdge& edge = table.edges[e.edge];
                // Linking at the tail keeps the chain in triangle order. With triangles 0 1 2 and
                // 2 1 3, side 1-2 is use 1 and side 2-1 is use 3, so edge 1 ends with first_use 1,
                // last_use 3 and use_count 2.
                table.uses[edge.last_use].next = use;
                edge.last_use = use;
                ++edge.use_count;
            }
        }
    }
    return table;
}

double axis_coordinate(Vec3 p, int axis) noexcept
{
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// The segment where a triangle crosses the plane "coordinate = c"; a corner on
// the plane counts as being on the non-positive side.
void append_section(const std::array<Vec3, 3>& corners, int axis, double c, std::vector<std::vector<Vec3>>& out)
{
    const double d[3] = {axis_coordinate(corners[0], axis) - c, axis_coordinate(corners[1], axis) - c,
                         axis_coordinate(corners[2], axis) - c};
    Vec3 found[2];
    int count = 0;
    for (int j = 0; j < 3; ++j) {
        const int k = (j + 1) % 3;
        if ((d[j] > 0.0) == (d[k] > 0.0)) continue;
        const Vec3 a = corners[j], b = corners[k];
        // The ends lie on different sides here, so the divisor cannot be zero. With d[j] = 3 and
        // d[k] = -1 the point lies 3/4 of the way from a to b.
        const Vec3 point = a + (b - a) * d[j] / (d[j] - d[k]);
        if (count < 2) found[count] = point;
        ++count;
    }
    // Going round the triangle the side changes twice or not at all, so a triangle lying in the
    // plane, or touching it from below, adds nothing.
    if (count == 2) out.push_back({found[0], found[1]});
}

}  // namespace

std::vector<std::vector<Vec3>> mesh_section_lines(const TriangleMesh& mesh)
{
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return {};
    const MergedVertices merged = merge_coincident_vertices(mesh.positions);
    const std::vector<Vec3>& p = mesh.positions;
    const std::size_t count = mesh.triangle_count();

    std::vector<TriangleNormal> normals(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::array<Vec3, 3> corners = triangle_corner_positions(mesh, k);
        const Vec3 n = cross(corners[1] - corners[0], corners[2] - corners[0]);
        const double l = length(n);
        // Also false for a not-a-number length; such a triangle keeps a zero normal and takes no
        // part in the cosine tests.
        const bool valid = l > 1e-30;
        normals[k] = {valid ? n / l : Vec3{}, valid};
    }

    const EdgeTable table = collect_edges(mesh, merged);
    // Needs an edge with at least two uses: after a single use, next is kNone and would index past
    // the list.
    const auto second_triangle = [&](const SectionEdge& edge) {
        return table.uses[table.uses[edge.first_use].next].triangle;
    };
    const auto facet_cosine = [&](std::uint32_t k1, std::uint32_t k2) {
        return dot(normals[k1].unit, normals[k2].unit);
    };
    const auto both_valid = [&](std::uint32_t k1, std::uint32_t k2) { return normals[k1].valid && normals[k2].valid; };

    std::vector<char> curved(count, 0);
    for (const SectionEdge& edge : table.edges) {
        if (edge.use_count != 2) continue;
        const std::uint32_t k1 = table.uses[edge.first_use].triangle, k2 = second_triangle(edge);
        if (!both_valid(k1, k2)) continue;
        const double cosine = facet_cosine(k1, k2);
        // One gentle fold is enough to mark both triangles: a fold of 30 degrees (cosine 0.866)
        // does, one of 90 degrees (cosine 0) does not.
        if (kCurvedMin <= cosine && cosine < kFlatMin) curved[k1] = curved[k2] = 1;
    }

    std::vector<std::vector<Vec3>> lines;
    const Vec3 centre = box_of(p).centre();
    for (int axis = 0; axis < 3; ++axis) {
        const double c = axis_coordinate(centre, axis);
        for (std::size_t k = 0; k < count; ++k) {
            if (!curved[k]) continue;
            const std::array<Vec3, 3> corners = {p[mesh.indices[3 * k]], p[mesh.indices[3 * k + 1]],
                                                 p[mesh.indices[3 * k + 2]]};
            append_section(corners, axis, c, lines);
        }
    }

    // Outline edges follow the order in which the edges were first used.
    for (std::uint32_t e = 0; e < table.edges.size(); ++e) {
        const SectionEdge& edge = table.edges[e];
        if (edge.use_count == 2) {
            const std::uint32_t k1 = table.uses[edge.first_use].triangle, k2 = second_triangle(edge);
            // Edges with one use or with three and more skip this test and stay candidates
            // whatever their normals. The negated comparison also drops a not-a-number cosine.
            if (!both_valid(k1, k2) || !(facet_cosine(k1, k2) < kCurvedMin)) continue;
        }
        // An edge with only curved triangles beside it is left out, even the open border of a
        // curved patch.
        bool any_flat = false;
        for (std::uint32_t u = edge.first_use; u != kNone && !any_flat; u = table.uses[u].next) {
            any_flat = !curved[table.uses[u].triangle];
        }
        if (any_flat) {
            // The table was keyed by merged vertex numbers, so its ends index representative, not
            // the mesh positions.
            lines.push_back({merged.representative[table.lookup.low(e)], merged.representative[table.lookup.high(e)]});
        }
    }
    return lines;
}

}  // namespace morvalden
