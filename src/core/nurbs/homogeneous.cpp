/*
 * Splits homogeneous points into positions and weights, with one entry per input point, so equal
 * indices belong together.
 */
#include "core/nurbs/homogeneous.h"

namespace morvalden {

std::vector<Vec3> dehomogenize_points(std::span<const Vec4> points)
{
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Vec4& h : points) out.push_back(dehomogenize(h));
    return out;
}

std::vector<double> extract_weights(std::span<const Vec4> points)
{
    std::vector<double> out;
    out.reserve(points.size());
    // Copied unchanged, even a weight that dehomogenize counts as zero.
    for (const Vec4& h : points) out.push_back(h.w);
    return out;
}

}  // namespace morvalden
