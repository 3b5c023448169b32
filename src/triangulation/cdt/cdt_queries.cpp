#include "triangulation/cdt/constrained_delaunay.h"
#include "core/error.h"

namespace morvalden {

std::vector<CdtEdge> ConstrainedDelaunay::edges_around_vertex(CdtVertex handle) const
{
    const std::uint32_t v = internal_vertex(handle);
    std::vector<CdtEdge> edges;
    if (vertex_slot_[v] == kNone) return edges;
    const std::uint32_t any = outgoing_slot(v);
    const std::size_t limit = static_cast<std::size_t>(triangle_count()) + 1;
    // Start right after an edge to the ghost vertex, so a hull vertex lists its
    // edges from one hull edge to the other.
    std::uint32_t first = any;
    std::uint32_t s = any;
    for (std::size_t budget = limit; budget > 0; --budget) {
        if (corner_[next(s)] == kGhost) {
            first = twin(prev(s));
            break;
        }
        s = twin(prev(s));
        if (s == any) break;
    }
    s = first;
    for (std::size_t budget = limit; budget > 0; --budget) {
        const std::uint32_t target = corner_[next(s)];
        if (target != kGhost) edges.push_back({handle_of_[target], is_fixed(s)});
        s = twin(prev(s));
        if (s == first) return edges;
    }
    fail("triangulation: the triangles around a vertex do not close");
}

bool ConstrainedDelaunay::is_constraint_edge(CdtVertex ha, CdtVertex hb) const
{
    const std::uint32_t a = internal_vertex(ha), b = internal_vertex(hb);
    if (a == b || vertex_slot_[a] == kNone) return false;
    const std::uint32_t s = find_edge(a, b);
    return s != kNone && is_fixed(s);
}

std::vector<CdtFace> ConstrainedDelaunay::inner_faces() const
{
    const std::uint32_t count = triangle_count();
    std::vector<std::uint32_t> face_of(count, kCdtOuterFace);
    std::uint32_t faces = 0;
    for (std::uint32_t t = 0; t < count; ++t)
        if (!is_ghost_triangle(t)) face_of[t] = faces++;
    std::vector<CdtFace> out;
    out.reserve(faces);
    for (std::uint32_t t = 0; t < count; ++t) {
        if (face_of[t] == kCdtOuterFace) continue;
        CdtFace f;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t s = 4 * t + i;
            f.vertices[i] = handle_of_[corner_[s]];
            f.neighbours[i] = face_of[twin(s) / 4];
            f.constrained[i] = is_fixed(s);
        }
        out.push_back(f);
    }
    return out;
}

}  // namespace morvalden
