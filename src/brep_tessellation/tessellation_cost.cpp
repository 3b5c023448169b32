#include "brep_tessellation/tessellation_cost.h"

#include <algorithm>
#include <cstddef>

namespace morvalden {
namespace {

// Rough relative weights, a plane being one unit.
double surface_weight(const Surface& s) noexcept
{
    if (s.as<Surface::Plane>()) return 1.0;
    if (s.as<Surface::Cylinder>() || s.as<Surface::Cone>()) return 2.0;
    if (s.as<Surface::Sphere>() || s.as<Surface::Torus>()) return 4.0;
    if (const NurbsSurface* n = s.as<Surface::Nurbs>()) {
        // Large nets are bounded: the guess only orders the work.
        const double points = static_cast<double>(std::min<std::size_t>(n->control_points.size(), 4096));
        return 4.0 + points / 16.0;
    }
    return 6.0;
}

}  // namespace

double tessellation_cost(const TrimmedBrep& brep) noexcept
{
    constexpr double kPerCoedge = 0.25;
    double cost = 0.0;
    for (const BrepFace& face : brep.faces) {
        const Surface* surface = brep_surface_at(brep, face.surface);
        double weight = surface ? surface_weight(*surface) : 1.0;
        for (std::uint64_t l : face.loops) {
            if (const BrepLoop* loop = brep_loop_at(brep, l)) weight += kPerCoedge * static_cast<double>(loop->coedges.size());
        }
        cost += weight;
    }
    return cost;
}

}  // namespace morvalden
