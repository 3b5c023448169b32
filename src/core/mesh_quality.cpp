/*
 * Turns a quality and a model size into a chord tolerance and an edge limit.
 */
#include "core/mesh_quality.h"

namespace morvalden {
namespace {

double clamp_quality(float quality) noexcept
{
    const double q = quality;
    // NaN is returned before clamping, and q <= 0.0 is false for it too.
    if (q != q) return q;
    return q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
}

}  // namespace

double chord_tolerance_from_quality(float quality, double size) noexcept
{
    const double q = clamp_quality(quality);
    return size / (600.0 * q * q + 67.0);
}

double max_edge_length_from_quality(float quality, double size) noexcept
{
    const double q = clamp_quality(quality);
    if (q <= 0.0) return 0.0;
    return size / (66.0 * q * q + 4.0);
}

}  // namespace morvalden
