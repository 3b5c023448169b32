// Splitting of triangles by a plane follows the Sutherland-Hodgman polygon clipping
// step (I. E. Sutherland, G. W. Hodgman, "Reentrant polygon clipping", 1974).

#include "brep_model/clip/plane_clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "brep_model/polygon_face/polygon_face.h"
#include "brep_model/mesh_options.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/numeric.h"
#include "core/grid_cells.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

struct Corner {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
    double distance = 0.0;
};

struct PieceVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
    bool on_plane = false;
};

struct Piece {
    std::array<PieceVertex, 4> vertices;
    std::size_t count = 0;
};

struct CutSegment {
    Vec3 start;
    Vec3 end;
};

// Lexicographic total order of the coordinates (NaN included).
bool position_less(Vec3 a, Vec3 b)
{
    const std::array<std::uint64_t, 3> ka{total_order_key(a.x), total_order_key(a.y), total_order_key(a.z)};
    const std::array<std::uint64_t, 3> kb{total_order_key(b.x), total_order_key(b.y), total_order_key(b.z)};
    return ka < kb;
}

// Interpolated from the lesser end point to the greater one, so the two triangles
// that share an edge compute bit-identical crossing vertices and their cut
// segments meet exactly. A crossing lies on the plane by construction: its flag
// does not depend on how the rounding of its distance falls.
PieceVertex crossing_vertex(Corner a, Corner b)
{
    if (position_less(b.position, a.position)) std::swap(a, b);
    const double t = a.distance / (a.distance - b.distance);
    PieceVertex v;
    v.position = a.position + (b.position - a.position) * t;
    v.uv = a.uv + (b.uv - a.uv) * t;
    v.normal = normalized_or_z(a.normal + (b.normal - a.normal) * t);
    v.on_plane = true;
    return v;
}

PieceVertex corner_vertex(const Corner& c, double tol)
{
    return {c.position, c.normal, c.uv, std::abs(c.distance) <= tol};
}

Piece clip_triangle(const std::array<Corner, 3>& c, double tol)
{
    Piece piece;
    const bool all_behind = c[0].distance <= tol && c[1].distance <= tol && c[2].distance <= tol;
    if (all_behind) {
        for (const Corner& k : c) piece.vertices[piece.count++] = corner_vertex(k, tol);
        return piece;
    }
    if (c[0].distance >= -tol && c[1].distance >= -tol && c[2].distance >= -tol) return piece;
    for (std::size_t k = 0; k < 3; ++k) {
        const Corner& a = c[k];
        const Corner& b = c[(k + 1) % 3];
        if (a.distance <= tol) piece.vertices[piece.count++] = corner_vertex(a, tol);
        if ((a.distance > tol && b.distance < -tol) || (a.distance < -tol && b.distance > tol))
            piece.vertices[piece.count++] = crossing_vertex(a, b);
    }
    if (piece.count < 3) piece.count = 0;
    return piece;
}

// The piece's edge in the plane, along its ring; only when exactly two of its
// vertices lie on the plane and they are neighbours.
void record_cut_segment(const Piece& piece, std::vector<CutSegment>& segments)
{
    std::size_t on[4];
    std::size_t count = 0;
    for (std::size_t i = 0; i < piece.count; ++i)
        if (piece.vertices[i].on_plane) on[count++] = i;
    if (count != 2) return;
    const std::size_t last = piece.count - 1;
    if (on[1] == on[0] + 1)
        segments.push_back({piece.vertices[on[0]].position, piece.vertices[on[1]].position});
    else if (on[0] == 0 && on[1] == last)
        segments.push_back({piece.vertices[last].position, piece.vertices[0].position});
}

// Pieces of a mesh without normals carry none, so neither list is written.
void append_piece(TriangleMesh& out, const Piece& piece, bool with_normals)
{
    check_vertex_index_room(out.positions.size(), piece.count);
    const auto b = static_cast<std::uint32_t>(out.positions.size());
    for (std::size_t i = 0; i < piece.count; ++i) {
        out.positions.push_back(piece.vertices[i].position);
        if (with_normals) out.normals.push_back(piece.vertices[i].normal);
        out.uvs.push_back(piece.vertices[i].uv);
    }
    push_triangle_indices(out, b, b + 1, b + 2);
    if (piece.count == 4) push_triangle_indices(out, b, b + 2, b + 3);
}

// ---- Caps ----------------------------------------------------------------------

// Cut points are quantised against a point of the cut itself, not the world
// origin: far from the origin (georeferenced models) absolute keys would lose
// their resolution or saturate. The cell also never shrinks below a few hundred
// ulps of the coordinates, the noise that separately computed cut points of one
// edge may carry there.
class SegmentChainer {
public:
    SegmentChainer(const std::vector<CutSegment>& segments, Vec3 origin, double cell)
        : segments_(segments), origin_(origin), cell_(cell), scale_(1.0 / std::max(cell, 1e-30)),
          used_(segments.size(), 0), starts_(segments.size())
    {
        // Segment i is member i of the cell of its start.
        for (const CutSegment& s : segments) starts_.file(key(s.start));
        first_unused_.resize(starts_.cell_count());
        for (std::uint32_t c = 0; c < first_unused_.size(); ++c) first_unused_[c] = starts_.first_member(c);
    }

    std::vector<std::vector<Vec3>> loops()
    {
        std::vector<std::vector<Vec3>> result;
        for (std::size_t first = 0; first < segments_.size(); ++first) {
            if (used_[first]) continue;
            std::vector<Vec3> loop;
            std::size_t current = first;
            // Every step uses one more segment, so this ends after at most all of them.
            while (true) {
                used_[current] = 1;
                loop.push_back(segments_[current].start);
                const std::size_t next = successor(segments_[current].end);
                if (next == kNone) break;
                current = next;
            }
            if (loop.size() >= 3) result.push_back(std::move(loop));
        }
        return result;
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    CellKey key(Vec3 p) const { return rounded_grid_cell(p, origin_, scale_).key; }

    // The cell's first unused segment; the members before it are all used.
    std::size_t first_unused(std::uint32_t cell)
    {
        std::uint32_t& m = first_unused_[cell];
        while (m != GridCells::kNone && used_[m]) m = starts_.next_member(m);
        return m == GridCells::kNone ? kNone : m;
    }

    // The first unused segment starting in the end point's own cell; failing that,
    // the nearest unused start within one cell size in the 26 cells around, so that
    // an end and a start rounded to either side of a cell face still meet.
    std::size_t successor(Vec3 end)
    {
        const CellKey k = key(end);
        if (const std::uint32_t own = starts_.find(k); own != GridCells::kNone) {
            const std::size_t s = first_unused(own);
            if (s != kNone) return s;
        }
        std::size_t best = kNone;
        double best_distance = cell_;
        const std::array<CellKey, 27> around = neighbour_cells(k);
        for (std::size_t n = 0; n < around.size(); ++n) {
            if (n == 13) continue;  // the own cell, searched above
            const std::uint32_t cell = starts_.find(around[n]);
            if (cell == GridCells::kNone) continue;
            for (std::uint32_t s = first_unused_[cell]; s != GridCells::kNone; s = starts_.next_member(s)) {
                if (used_[s]) continue;
                const double d = distance(end, segments_[s].start);
                if (d <= best_distance && (best == kNone || d < best_distance)) {
                    best = s;
                    best_distance = d;
                }
            }
        }
        return best;
    }

    const std::vector<CutSegment>& segments_;
    Vec3 origin_;
    double cell_;
    double scale_;
    std::vector<std::uint8_t> used_;
    GridCells starts_;
    std::vector<std::uint32_t> first_unused_;  // by cell
};

double shoelace_area(const std::vector<Vec2>& ring)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

// Even-odd rule.
bool inside_ring(Vec2 p, const std::vector<Vec2>& ring)
{
    bool inside = false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

Vec3 local_origin(const std::vector<CutSegment>& segments, Vec3 fallback)
{
    for (const CutSegment& s : segments)
        if (std::isfinite(s.start.x) && std::isfinite(s.start.y) && std::isfinite(s.start.z)) return s.start;
    return fallback;
}

double largest_magnitude(const std::vector<CutSegment>& segments)
{
    double m = 0.0;
    for (const CutSegment& s : segments)
        for (Vec3 p : {s.start, s.end})
            m = max_ignore_nan(m, max_ignore_nan(std::abs(p.x), max_ignore_nan(std::abs(p.y), std::abs(p.z))));
    return m;
}

constexpr std::size_t kNoLoop = std::numeric_limits<std::size_t>::max();

std::vector<PolygonFace> cap_faces(const std::vector<CutSegment>& segments, Vec3 o, Vec3 n, double tol)
{
    const Vec3 origin = local_origin(segments, o);
    const double cell = std::max(tol, 0x1p-44 * largest_magnitude(segments));
    std::vector<std::vector<Vec3>> loops = SegmentChainer(segments, origin, cell).loops();

    const PlaneBasis basis = plane_basis(n);
    std::vector<std::vector<Vec2>> flat(loops.size());
    std::vector<double> area(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        for (const Vec3& p : loops[i]) flat[i].push_back(plane_coordinates(p, origin, basis));
        const double a = std::abs(shoelace_area(flat[i]));
        area[i] = std::isnan(a) ? -1.0 : a;  // NaN areas go last
    }
    std::vector<std::size_t> order(loops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return area[a] > area[b]; });

    // Loops of a cut do not cross: a loop lies inside every loop that holds its
    // first point, and only a larger loop can. Nesting depth decides the role:
    // even depth is the outline of material, odd depth a hole in it, so an
    // island inside a hole is capped as a face of its own. A hole belongs to
    // its innermost container.
    std::vector<std::size_t> depth(loops.size(), 0);
    std::vector<std::size_t> parent(loops.size(), kNoLoop);
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const std::size_t inner = order[oi];
        for (std::size_t ci = 0; ci < oi; ++ci) {
            const std::size_t container = order[ci];
            if (!inside_ring(flat[inner].front(), flat[container])) continue;
            ++depth[inner];
            parent[inner] = container;  // later in the order: smaller, so nearer
        }
    }

    std::vector<PolygonFace> faces;
    for (const std::size_t outer : order) {
        if (depth[outer] % 2 != 0) continue;
        PolygonFace face;
        face.reference_normal = n;
        face.outer = loops[outer];
        for (const std::size_t hole : order) {
            if (depth[hole] % 2 != 0 && parent[hole] == outer) face.holes.push_back(loops[hole]);
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

// Segments that run along an edge of a triangle lying in the plane: that
// triangle already covers the cut there, and a cap would lay a second face
// over it. Edges match by the bits of their end points, in either direction.
class InPlaneEdges {
public:
    void add(Vec3 a, Vec3 b) { edges_.push_back(ordered(a, b)); }

    std::vector<CutSegment> uncovered(std::vector<CutSegment> segments)
    {
        if (edges_.empty()) return segments;
        std::sort(edges_.begin(), edges_.end());
        std::erase_if(segments, [this](const CutSegment& s) {
            return std::binary_search(edges_.begin(), edges_.end(), ordered(s.start, s.end));
        });
        return segments;
    }

private:
    using Edge = std::pair<PointKey, PointKey>;
    static Edge ordered(Vec3 a, Vec3 b)
    {
        const PointKey ka = point_key(a), kb = point_key(b);
        return kb < ka ? Edge{kb, ka} : Edge{ka, kb};
    }
    std::vector<Edge> edges_;
};

MeshOptions cap_options()
{
    MeshOptions options;
    options.weld_mode = 0;
    options.chord_quality = 0.5f;
    options.edge_length_quality = 0.3f;
    options.flip_winding = 0;
    options.compute_normals = 0;
    options.simple_mesh = 0;
    options.mode = kUvZero;
    return options;
}


// The unit normal; none for a normal that is not finite or not longer than
// 1e-30. A normal whose length overflows is scaled down first: the cut does not
// depend on the normal's length.
std::optional<Vec3> unit_normal(Vec3 m)
{
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z)) return std::nullopt;
    const double l = length(m);
    if (std::isfinite(l)) {
        if (!(l > 1e-30)) return std::nullopt;
        return m / l;
    }
    const Vec3 scaled = m / std::max({std::abs(m.x), std::abs(m.y), std::abs(m.z)});
    return scaled / length(scaled);
}

// Appends a triangle that lies wholly behind the plane, with its own three
// vertices, and records its edge in the plane (exactly two corners on it: any
// two corners of a triangle are neighbours in its ring).
struct WholeTriangles {
    const TriangleMesh& mesh;
    const double* distances;
    double tol;
    bool with_normals;
    bool with_uvs;

    void add(TriangleMesh& out, std::uint32_t i0, std::uint32_t i1, std::uint32_t i2,
             std::vector<CutSegment>& segments, InPlaneEdges* in_plane) const
    {
        check_vertex_index_room(out.positions.size(), 3);
        const auto b = static_cast<std::uint32_t>(out.positions.size());
        const Vec3 p0 = mesh.positions[i0], p1 = mesh.positions[i1], p2 = mesh.positions[i2];
        out.positions.insert(out.positions.end(), {p0, p1, p2});
        if (with_normals) out.normals.insert(out.normals.end(), {mesh.normals[i0], mesh.normals[i1], mesh.normals[i2]});
        if (with_uvs) {
            out.uvs.insert(out.uvs.end(), {mesh.uvs[i0], mesh.uvs[i1], mesh.uvs[i2]});
        } else {
            out.uvs.insert(out.uvs.end(), {Vec2{}, Vec2{}, Vec2{}});
        }
        push_triangle_indices(out, b, b + 1, b + 2);

        const bool o0 = std::abs(distances[i0]) <= tol;
        const bool o1 = std::abs(distances[i1]) <= tol;
        const bool o2 = std::abs(distances[i2]) <= tol;
        if (o0 && o1 && o2) {
            if (in_plane) {
                in_plane->add(p0, p1);
                in_plane->add(p1, p2);
                in_plane->add(p2, p0);
            }
        } else if (o0 && o1) {
            segments.push_back({p0, p1});
        } else if (o1 && o2) {
            segments.push_back({p1, p2});
        } else if (o0 && o2) {
            segments.push_back({p2, p0});
        }
    }
};

}  // namespace

TriangleMesh clip_mesh_by_plane(const TriangleMesh& mesh, Vec3 point, Vec3 normal, bool close_cut)
{
    const std::optional<Vec3> unit = unit_normal(normal);
    if (!unit) return mesh;
    const Vec3 n = *unit;

    const std::size_t vertex_count = mesh.positions.size();
    const Box3 box = box_of(mesh.positions);
    const double tol = 1e-12 * max_ignore_nan(1.0, box.largest_extent());

    std::vector<double> distances(vertex_count);
    for (std::size_t i = 0; i < vertex_count; ++i) distances[i] = dot(mesh.positions[i] - point, n);
    const bool has_normals = mesh.normals.size() == vertex_count;
    const bool has_uvs = mesh.uvs.size() == vertex_count;

    TriangleMesh out;
    out.positions.reserve(mesh.indices.size());
    if (has_normals) out.normals.reserve(mesh.indices.size());
    out.uvs.reserve(mesh.indices.size());
    out.indices.reserve(mesh.indices.size());
    std::vector<CutSegment> segments;
    InPlaneEdges in_plane;
    const WholeTriangles whole{mesh, distances.data(), tol, has_normals, has_uvs};

    const std::uint32_t* idx = mesh.indices.data();
    const double* d = distances.data();
    const std::size_t triangles = mesh.triangle_count();
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
        if ((i0 >= vertex_count) | (i1 >= vertex_count) | (i2 >= vertex_count)) [[unlikely]] {
            for (const std::uint32_t i : {i0, i1, i2}) check_index(i, vertex_count, "clip_mesh_by_plane triangle index");
        }
        const double d0 = d[i0], d1 = d[i1], d2 = d[i2];
        // Most triangles lie wholly on one side: they skip the piece records.
        if (d0 <= tol && d1 <= tol && d2 <= tol) {
            whole.add(out, i0, i1, i2, segments, close_cut ? &in_plane : nullptr);
            continue;
        }
        if (d0 >= -tol && d1 >= -tol && d2 >= -tol) continue;

        std::array<Corner, 3> c;
        const std::uint32_t corner_index[3] = {i0, i1, i2};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = corner_index[k];
            c[k].position = mesh.positions[i];
            c[k].normal = has_normals ? mesh.normals[i] : Vec3{};
            c[k].uv = has_uvs ? mesh.uvs[i] : Vec2{};
            c[k].distance = d[i];
        }
        const Piece piece = clip_triangle(c, tol);
        if (piece.count == 0) continue;
        record_cut_segment(piece, segments);
        append_piece(out, piece, has_normals);
    }

    if (close_cut) segments = in_plane.uncovered(std::move(segments));
    if (close_cut && !segments.empty()) {
        const MeshOptions options = cap_options();
        for (const PolygonFace& face : cap_faces(segments, point, n, tol)) {
            const TriangleMesh cap = mesh_polygon_face(face, options);
            check_vertex_index_room(out.positions.size(), cap.positions.size());
            append_mesh(out, cap);
        }
    }
    // Pieces of a mesh without normals carry none, so neither do the caps: either
    // every vertex has a normal or none has.
    if (!has_normals) out.normals.clear();
    return out;
}

}  // namespace morvalden
