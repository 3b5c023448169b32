#pragma once
// Poles of a surface: sides of its parameter rectangle that collapse to one
// point (the v sides of a sphere, a degenerate NURBS side) and the apex of a
// cone. Along a pole one parameter is free, so trim loops carry arbitrary
// values there; snapping gives such points the free coordinate of their
// nearest pole-free neighbour in the loop.

#include <optional>
#include <span>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

struct SurfaceApex {
    double v = 0.0;          // where the cone's radius vanishes
    double tolerance = 0.0;  // a v within this distance counts as the apex
};

// Sides refer to surface_domain as stored (u_min is the side u = u0).
struct SurfacePoles {
    std::optional<SurfaceApex> apex;
    bool u_min = false;
    bool u_max = false;
    bool v_min = false;
    bool v_max = false;

    bool any() const noexcept { return apex || u_min || u_max || v_min || v_max; }
};

SurfacePoles find_surface_poles(const Surface& surface);

// Rewrites, in place, the free coordinate of every (u, v) point (x = u, y = v)
// that lies on exactly one kind of pole (a u side, or a v side or the apex),
// taking it from the nearest pole-free point of the list (ties take the earlier
// one; the list is open, the search does not wrap).
void snap_uv_points_on_poles(const Surface& surface, std::span<Vec2> points);
// The same with the surface's poles found already (find_surface_poles).
void snap_uv_points_on_poles(const Surface& surface, const SurfacePoles& poles, std::span<Vec2> points);

}  // namespace morvalden
