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
    if (s.as<Surface::Sphere>()) return 4.0;
    // Curved both ways with two radii, a torus face takes the most samples of
    // the analytic kinds: a few times a sphere's.
    if (s.as<Surface::Torus>()) return 8.0;
    if (const NurbsSurface* n = s.as<Surface::Nurbs>()) {
        // Large nets are bounded: the guess only orders the work.
        const double points = static_cast<double>(std::min<std::size_t>(n->control_points.size(), 4096));
        return 4.0 + points / 16.0;
    }
    return 6.0;
}

double face_weight(const TrimmedBrep& brep, const BrepFace& face) noexcept
{
    constexpr double kPerCoedge = 0.25;
    const Surface* surface = brep_surface_at(brep, face.surface);
    double weight = surface ? surface_weight(*surface) : 1.0;
    for (std::uint64_t l : face.loops) {
        if (const BrepLoop* loop = brep_loop_at(brep, l)) weight += kPerCoedge * static_cast<double>(loop->coedges.size());
    }
    return weight;
}

}  // namespace

double tessellation_cost(const TrimmedBrep& brep) noexcept
{
    double cost = 0.0;
    for (const BrepFace& face : brep.faces) cost += face_weight(brep, face);
    return cost;
}

double face_tessellation_cost(const TrimmedBrep& brep, std::uint64_t face) noexcept
{
    return face < brep.faces.size() ? face_weight(brep, brep.faces[static_cast<std::size_t>(face)]) : 0.0;
}

}  // namespace morvalden
