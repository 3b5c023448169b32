// The face fill sees loops from every B-rep reader: any points, loops and
// surface must give triangles that index the points, the same ones every time,
// or an InternalError for a loop index out of range (and only then); never a
// hang, a crash or a read out of bounds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "brep/delaunay/face_fill.h"
#include "core/error.h"
#include "fuzz_input.h"
#include "support/fake_uv_surface.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

test::FakeUvSurface read_surface(FuzzInput& in)
{
    const double a = in.number();
    const double b = in.number();
    switch (in.below(5)) {
    case 0: return test::scaled_plane(a, b);
    case 1: {
        test::FakeUvSurface s = test::angle_height_cylinder(a);
        s.closed = {true, false};
        s.surface_domain = {-3.141592653589793, 3.141592653589793, 0, 1};
        return s;
    }
    case 2: return test::FakeUvSurface([](double u, double v) { return Vec3{u, v, u * v}; });
    case 3: {
        // Collapses the whole v = 0 side to one point, as at a pole.
        test::FakeUvSurface s([](double u, double v) { return Vec3{v * std::cos(u), v * std::sin(u), v}; });
        s.closed = {(in.byte() & 1) != 0, false};
        s.surface_domain = {in.number(), in.number(), 0, 1};
        return s;
    }
    default:
        return test::FakeUvSurface([a, b](double u, double v) { return Vec3{a * u, std::sin(b * v) * u, v / a}; });
    }
}

// Mostly points on a small lattice (collinear and coincident points), some
// arbitrary ones.
Vec2 read_uv(FuzzInput& in)
{
    if (in.byte() < 160) return {(in.byte() % 9) * 0.125, (in.byte() % 9) * 0.125};
    return {in.number(), in.number()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const test::FakeUvSurface surface = read_surface(in);
    std::vector<Vec2> uv(in.below(160));
    for (Vec2& p : uv) p = read_uv(in);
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
