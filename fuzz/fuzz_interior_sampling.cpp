// Interior sampling takes trim loops straight from the face boundary builder:
// any loops, tolerance and surface must give a mesh whose lists agree (one
// normal per position, texture coordinates for all or none) and whose indices
// name its positions, the same mesh every time; never a hang or a read out of
// bounds, and an InternalError only for a hole reaching outside the outer
// loop's box (the boundary grid refuses to file a segment across millions of
// cells).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brep_tessellation/face/interior_sampling.h"
#include "core/bounds.h"
#include "core/error.h"
#include "fuzz_input.h"
#include "fuzz_uv_surface.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// (u, v) points and, usually, their 3-D points; sometimes fewer 3-D points
// than (u, v) ones, or arbitrary ones.
void read_loop(FuzzInput& in, const UvSurface& surface, std::size_t most, std::vector<Vec2>& uv, std::vector<Vec3>& xyz)
{
    uv.resize(in.below(static_cast<std::uint32_t>(most) + 1));
    for (Vec2& p : uv) p = read_fuzz_uv(in);
    const std::uint8_t kind = in.byte();
    for (const Vec2& p : uv) xyz.push_back(kind < 200 ? surface.point(p.x, p.y) : in.point());
    if (kind > 240) xyz.resize(in.below(static_cast<std::uint32_t>(uv.size()) + 1));
}

void require_consistent(const TriangleMesh& m)
{
    require(m.normals.size() == m.positions.size());
    require(m.uvs.empty() || m.uvs.size() == m.positions.size());
    require(m.has_uvs == !m.uvs.empty());
    require(m.colors.empty());
    require(m.indices.size() % 3 == 0);
    for (std::uint32_t i : m.indices) require(i < m.positions.size());
}

bool hole_leaves_outer_box(const FaceBoundary& piece)
{
    Box2 box;
    for (const Vec2& p : piece.outer_uv) box.add(p);
    for (const std::vector<Vec2>& hole : piece.holes_uv) {
        if (hole.size() < 3) continue;
        for (const Vec2& p : hole) {
            if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const test::FakeUvSurface surface = read_fuzz_surface(in);
    FaceBoundary piece;
    read_loop(in, surface, 40, piece.outer_uv, piece.outer_points);
    piece.holes_uv.resize(in.below(4));
    piece.holes_points.resize(in.below(static_cast<std::uint32_t>(piece.holes_uv.size()) + 1));
    for (std::size_t k = 0; k < piece.holes_uv.size(); ++k) {
        std::vector<Vec3> points;
        read_loop(in, surface, 20, piece.holes_uv[k], points);
        if (k < piece.holes_points.size()) piece.holes_points[k] = std::move(points);
    }
    // Mostly tolerances that keep the adaptive grid small (a fine one costs up
    // to a million candidates per run), sometimes any number at all.
    const std::uint8_t tolerance_kind = in.byte();
    const double tolerance = tolerance_kind < 230 ? 0.02 + 0.01 * (tolerance_kind % 16) : in.number();
    const bool planar = (in.byte() & 1) != 0;
    const std::uint8_t mode = in.byte() % 5;

    TriangleMesh first;
    try {
        first = mesh_face_with_interior_grid(surface, piece, tolerance, planar, mode);
    } catch (const InternalError&) {
        require(hole_leaves_outer_box(piece));
        return 0;
    }
    require_consistent(first);
    const TriangleMesh again = mesh_face_with_interior_grid(surface, piece, tolerance, planar, mode);
    // Bit for bit: positions may hold NaN from the caller's 3-D points.
    require(again.positions.size() == first.positions.size() && again.indices == first.indices);
    require(first.positions.empty() ||
            std::memcmp(again.positions.data(), first.positions.data(), first.positions.size() * sizeof(Vec3)) == 0);
    return 0;
}
