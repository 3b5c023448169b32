#pragma once
// A UvSurface made from a point function, for tests of parameter-space code:
// it counts its point evaluations, and its other answers are fields the test
// sets.

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "parameter_space/uv_surface.h"

namespace morvalden::test {

class FakeUvSurface final : public UvSurface {
public:
    explicit FakeUvSurface(std::function<Vec3(double, double)> point_at) : point_at_(std::move(point_at)) {}

    Vec3 point(double u, double v) const override
    {
        ++evaluations;
        return point_at_(u, v);
    }
    // Central differences of the point function; (0, 0, 1) where they vanish.
    Vec3 normal(double u, double v) const override
    {
        constexpr double h = 1e-6;
        const Vec3 du = point_at_(u + h, v) - point_at_(u - h, v);
        const Vec3 dv = point_at_(u, v + h) - point_at_(u, v - h);
        return normalized_or_z(cross(du, dv));
    }
    bool is_plane() const override { return plane; }
    std::pair<bool, bool> closed_uv() const override { return closed; }
    SurfaceDomain domain() const override { return surface_domain; }
    bool prefers_grid() const override { return grid; }
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override { return breaks; }

    mutable std::uint64_t evaluations = 0;
    bool plane = false;
    std::pair<bool, bool> closed{false, false};
    SurfaceDomain surface_domain{0.0, 1.0, 0.0, 1.0};
    bool grid = false;
    std::pair<std::vector<double>, std::vector<double>> breaks;

private:
    std::function<Vec3(double, double)> point_at_;
};

// point(u, v) = (a u, b v, 0).
inline FakeUvSurface scaled_plane(double a, double b)
{
    FakeUvSurface s([a, b](double u, double v) { return Vec3{a * u, b * v, 0.0}; });
    s.plane = true;
    return s;
}

// The cylinder of the radius about z: u the angle, v the height.
inline FakeUvSurface angle_height_cylinder(double radius)
{
    return FakeUvSurface([radius](double u, double v) { return Vec3{radius * std::cos(u), radius * std::sin(u), v}; });
}

}  // namespace morvalden::test
