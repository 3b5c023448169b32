// The face fill sees loops from every B-rep reader: any points, loops and
// surface must give triangles that index the points, the same ones every time,
// or an InternalError for a loop index out of range (and only then); never a
// hang, a crash or a read out of bounds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "uv_meshing/delaunay/face_fill.h"
#include "core/error.h"
#include "fuzz_input.h"
#include "fuzz_uv_surface.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const test::FakeUvSurface surface = read_fuzz_surface(in);
    std::vector<Vec2> uv(in.below(160));
    for (Vec2& p : uv) p = read_fuzz_uv(in);
    std::vector<Vec3> xyz;
    const std::uint8_t xyz_kind = in.byte();
    for (const Vec2& p : uv) xyz.push_back(surface.point(p.x, p.y));
    if (xyz_kind > 240) xyz.resize(in.below(static_cast<std::uint32_t>(uv.size()) + 1));

    std::vector<IndexLoop> loops(in.below(5));
    const auto n = static_cast<std::uint32_t>(uv.size());
    for (IndexLoop& loop : loops) {
        loop.resize(in.below(40));
        for (std::uint64_t& i : loop) i = in.byte() == 255 ? in.below(n + 3) : in.below(n);
    }
    UvBox box{0, 0, 1, 1};
    if (in.byte() & 1) box = {in.number(), in.number(), in.number(), in.number()};
    const std::vector<double> us = in.numbers(20);
    const std::vector<double> vs = in.numbers(20);

    // Only a loop index out of range may throw; any other InternalError is a
    // broken invariant and must reach the fuzzer.
    bool indices_in_range = true;
    for (const IndexLoop& loop : loops) {
        for (std::uint64_t i : loop) indices_in_range = indices_in_range && i < uv.size() && i < xyz.size();
    }
    if (!indices_in_range) {
        bool threw = false;
        try {
            fill_face_by_constrained_delaunay(surface, uv, xyz, box, loops, us, vs);
        } catch (const InternalError&) {
            threw = true;
        }
        require(threw);
        return 0;
    }
    const std::vector<IndexTriangle> first = fill_face_by_constrained_delaunay(surface, uv, xyz, box, loops, us, vs);
    for (const IndexTriangle& t : first) {
        for (std::uint64_t i : t) require(i < uv.size());
        require(t[0] != t[1] && t[1] != t[2] && t[2] != t[0]);
    }
    require(fill_face_by_constrained_delaunay(surface, uv, xyz, box, loops, us, vs) == first);
    return 0;
}
