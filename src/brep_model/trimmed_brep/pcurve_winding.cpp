/*
 * Adds up a pcurve's total travel in u and v and compares it with a budget of quarter periods of
 * the surface's stored domain.
 */
#include "brep_model/trimmed_brep/pcurve_winding.h"

#include <cmath>

namespace morvalden {

std::pair<double, double> surface_quarter_periods(const Surface& s)
{
    const SurfaceDomain d = surface_domain(s);
    return {std::fabs(d.u1 - d.u0) / 4.0, std::fabs(d.v1 - d.v0) / 4.0};
}

bool pcurve_winds_beyond_the_pieces(std::span<const Vec2> samples, std::pair<bool, bool> closed, double quarter_u,
                                    double quarter_v) noexcept
{
    double turn_u = 0.0, turn_v = 0.0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        turn_u += std::fabs(samples[i + 1].x - samples[i].x);
        turn_v += std::fabs(samples[i + 1].y - samples[i].y);
    }
    const double most = static_cast<double>(kMaxPcurvePieces);
    // The negated <= makes a NaN sum exceed the budget, and open directions are ignored; a
    // quarter_u of 0.25 allows 256.
    return (closed.first && !(turn_u <= quarter_u * most)) || (closed.second && !(turn_v <= quarter_v * most));
}

}  // namespace morvalden
