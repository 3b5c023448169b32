// The triangulation takes coordinates from files through the face fill: any
// sequence of insertions and constraints must keep every invariant (checked
// with the exact predicates after each run), refuse crossing constraints without
// a trace, and never read out of bounds, hang or throw.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "triangulation/cdt/constrained_delaunay.h"
#include "triangulation/cdt/exact_predicates.h"
#include "fuzz_input.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

void check(const ConstrainedDelaunay& cdt)
{
    const std::vector<CdtFace> faces = cdt.inner_faces();
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const CdtFace& face = faces[f];
        const Vec2 a = cdt.vertex_position(face.vertices[0]), b = cdt.vertex_position(face.vertices[1]),
                   c = cdt.vertex_position(face.vertices[2]);
        require(orient2d(a, b, c) > 0.0);
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t g = face.neighbours[i];
            if (g == kCdtOuterFace) continue;
            require(g < faces.size());
            const CdtFace& other = faces[g];
            int j = 0;
            while (j < 3 && other.neighbours[j] != f) ++j;
            require(j < 3);
            require(other.vertices[j] == face.vertices[(i + 1) % 3] && other.vertices[(j + 1) % 3] == face.vertices[i]);
            require(other.constrained[j] == face.constrained[i]);
            if (!face.constrained[i]) require(incircle(a, b, c, cdt.vertex_position(other.vertices[(j + 2) % 3])) <= 0.0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    ConstrainedDelaunay cdt;
    for (int op = 0; op < 400 && !in.empty(); ++op) {
        const auto n = static_cast<std::uint32_t>(cdt.vertex_count());
        switch (in.byte() % 6) {
        case 0: (void)cdt.insert_vertex({in.number(), in.number()}); break;
        case 1: {
            std::vector<Vec2> points(in.below(24));
            for (Vec2& p : points) p = {in.number(), in.number()};
            (void)cdt.insert_vertices(points);
            break;
        }
        case 2:
        case 3: {
            if (n == 0) break;
            const CdtVertex a = in.below(n), b = in.below(n);
            const auto before = cdt.inner_faces();
            if (!cdt.try_insert_constraint(a, b)) require(cdt.inner_faces() == before);
            break;
        }
        case 4:
            if (n > 0) (void)cdt.edges_around_vertex(in.below(n));
            break;
        default:
            // Small exact grid: many collinear and cocircular points.
            (void)cdt.insert_vertex({(in.byte() % 16) * 0.5, (in.byte() % 16) * 0.5});
            break;
        }
    }
    check(cdt);
    return 0;
}
