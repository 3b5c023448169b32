#include "uv_meshing/grid/grid_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "uv_meshing/grid/parameter_density.h"
#include "uv_meshing/grid/parameter_refinement.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The breakpoints strictly inside the range and both ends, sorted by the total
// order with exact repeats removed.
std::vector<double> candidate_values(std::span<const double> breakpoints, double a, double b)
{
    // fmin and fmax let a NaN end give way to the other one.
    const double lo = std::fmin(a, b);
    const double hi = std::fmax(a, b);
    std::vector<double> out;
    out.reserve(breakpoints.size() + 2);
    for (double t : breakpoints) {
        if (t > lo && t < hi) out.push_back(t);
    }
    out.push_back(lo);
    out.push_back(hi);
    std::sort(out.begin(), out.end(), total_order_less);
    // Repeats are dropped in place: the kept values only ever move forward.
    std::size_t kept = 0;
    for (const double t : out) {
        if (kept == 0 || !(t == out[kept - 1])) out[kept++] = t;
    }
    out.resize(kept);
    return out;
}

double length_limit(double max_edge_length) noexcept { return max_edge_length > 0.0 ? max_edge_length : kInfinity; }

// The period of a closed direction, +infinity for an open one or a domain of
// zero or NaN width.
double period_of(bool closed, double start, double end) noexcept
{
    const double width = std::fabs(end - start);
    return closed && width > 0.0 ? width : kInfinity;
}

}  // namespace

std::vector<double> refined_parameter_list(RefinementCriterion criterion, ParameterDirection direction,
                                           std::span<const double> breakpoints, std::span<const double> probes,
                                           const UvSurface& surface, double a, double b, double limit, double tolerance,
                                           RefinementRowStore* rows)
{
    const std::vector<double> sorted = candidate_values(breakpoints, a, b);
    std::vector<double> out;
    // Room for a few splits of each interval at once, as most lists stay that short.
    out.reserve(std::max<std::size_t>(32, 4 * sorted.size()));
    out.push_back(sorted.front());
    refine_parameter_intervals(criterion, direction, probes, surface, sorted, out, limit, tolerance, rows);
    return out;
}

std::vector<double> sample_grid_parameters_u(std::span<const double> breakpoints, std::span<const double> probes,
                                             const UvSurface& surface, double a, double b, double max_edge_length,
                                             double chord_tolerance, RefinementRowStore* rows)
{
    return refined_parameter_list(RefinementCriterion::chord_deviation_turn, ParameterDirection::u, breakpoints, probes,
                                  surface, a, b, length_limit(max_edge_length), chord_tolerance, rows);
}

std::vector<double> sample_grid_parameters_v(std::span<const double> breakpoints, std::span<const double> probes,
                                             const UvSurface& surface, double a, double b, double max_edge_length,
                                             double chord_tolerance, RefinementRowStore* rows)
{
    return refined_parameter_list(RefinementCriterion::chord_deviation_turn, ParameterDirection::v, breakpoints, probes,
                                  surface, a, b, length_limit(max_edge_length), chord_tolerance, rows);
}

GridParameters grid_parameters_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                           double chord_tolerance)
{
    const auto breaks = surface.breakpoints();
    const std::array<double, 7> probes_u = seven_probes(v0, v1);
    const std::array<double, 7> probes_v = seven_probes(u0, u1);
    const auto closed = surface.closed_uv();
    const SurfaceDomain domain = surface.domain();
    const double period_u = period_of(closed.first, domain.u0, domain.u1);
    const double period_v = period_of(closed.second, domain.v0, domain.v1);
    // Through a store, the intervals of a surface whose lines turn rigidly
    // lend each other their answers instead of each evaluating its rows.
    RefinementRowStore rows;
    const std::vector<double> us = refined_parameter_list(RefinementCriterion::period_deviation, ParameterDirection::u,
                                                breaks.first, probes_u, surface, u0, u1, period_u, chord_tolerance, &rows);
    const std::vector<double> vs = refined_parameter_list(RefinementCriterion::period_deviation, ParameterDirection::v,
                                                breaks.second, probes_v, surface, v0, v1, period_v, chord_tolerance, &rows);
    return {merge_uniform_parameters(us, u0, u1), merge_uniform_parameters(vs, v0, v1)};
}

RectangleGrid rectangle_grid_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                         double chord_tolerance)
{
    return {u0, v0, u1, v1, chord_tolerance, grid_parameters_for_surface(surface, u0, v0, u1, v1, chord_tolerance)};
}

GridParameters grid_parameters_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                           double chord_tolerance, const std::optional<RectangleGrid>& kept)
{
    // Bits, not ==: a -0 end starts the lists with -0, and a NaN end
    // matches itself.
    if (kept && same_bits(kept->u0, u0) && same_bits(kept->v0, v0) && same_bits(kept->u1, u1) &&
        same_bits(kept->v1, v1) && same_bits(kept->chord_tolerance, chord_tolerance))
        return kept->grid;
    return grid_parameters_for_surface(surface, u0, v0, u1, v1, chord_tolerance);
}

}  // namespace morvalden
