#pragma once
// A test surface chosen and shaped by fuzzer bytes: planes of any scale, a
// cylinder closed in u, a saddle, a cone that collapses one side to a point,
// and a sheared wave.

#include <cmath>

#include "fuzz_input.h"
#include "support/fake_uv_surface.h"

namespace morvalden {

inline test::FakeUvSurface read_fuzz_surface(FuzzInput& in)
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
inline Vec2 read_fuzz_uv(FuzzInput& in)
{
    if (in.byte() < 160) return {(in.byte() % 9) * 0.125, (in.byte() % 9) * 0.125};
    return {in.number(), in.number()};
}

}  // namespace morvalden
