// NURBS surfaces packed into 32-bit floats for evaluation on a GPU.

#include "core/nurbs/nurbs_packing.h"

#include "core/nurbs/surface_derivatives.h"

#include <algorithm>
#include <cstddef>

namespace morvalden {

std::vector<float> pack_nurbs_surface_f32(const NurbsSurface& s, Vec3 origin)
{
    const std::size_t points = std::min(s.control_points.size(), s.weights.size());
    std::vector<float> out;
    out.reserve(4 + s.knots_u.size() + s.knots_v.size() + 4 * s.control_points.size());
    out.push_back(static_cast<float>(s.degree_u));
    out.push_back(static_cast<float>(s.degree_v));
    out.push_back(static_cast<float>(s.count_u));
    out.push_back(static_cast<float>(s.count_v));
    for (double k : s.knots_u) out.push_back(static_cast<float>(k));
    for (double k : s.knots_v) out.push_back(static_cast<float>(k));
    // Points relative to the origin keep their precision in 32 bits far from it.
    for (std::size_t i = 0; i < points; ++i) {
        const Vec3 p = s.control_points[i] - origin;
        const double w = s.weights[i];
        out.push_back(static_cast<float>(p.x * w));
        out.push_back(static_cast<float>(p.y * w));
        out.push_back(static_cast<float>(p.z * w));
        out.push_back(static_cast<float>(w));
    }
    return out;
}

}  // namespace morvalden
