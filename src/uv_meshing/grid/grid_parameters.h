#pragma once
// The parameter values at which a face is sampled along each direction: the
// surface's breakpoints and the ends of the range, refined until the surface is
// flat enough between neighbours (uv_meshing/grid/parameter_refinement.h).

#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/grid/parameter_refinement.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

struct GridParameters {
    std::vector<double> u;
    std::vector<double> v;

    friend bool operator==(const GridParameters&, const GridParameters&) = default;
};

// Ascending values from min(a, b) to max(a, b) (a NaN end gives way to the
// other) holding every breakpoint strictly inside, each interval refined by the
// criterion along the probes in the given direction, up to the length limit.
// The probe rows come from the store when one is given (the lists of two
// calls over one surface, direction and probes share their rows).
std::vector<double> refined_parameter_list(RefinementCriterion criterion, ParameterDirection direction,
                                           std::span<const double> breakpoints, std::span<const double> probes,
                                           const UvSurface& surface, double a, double b, double limit,
                                           double tolerance, RefinementRowStore* rows = nullptr);

// Ascending u values from min(a, b) to max(a, b) (a NaN end gives way to the
// other), holding every breakpoint strictly inside, refined by chord, deviation
// and turn along the probe v values. A maximum edge length that is not above 0
// (or NaN) sets no length limit.
std::vector<double> sample_grid_parameters_u(std::span<const double> breakpoints, std::span<const double> probes,
                                             const UvSurface& surface, double a, double b, double max_edge_length,
                                             double chord_tolerance, RefinementRowStore* rows = nullptr);
// The same for v values along probe u values.
std::vector<double> sample_grid_parameters_v(std::span<const double> breakpoints, std::span<const double> probes,
                                             const UvSurface& surface, double a, double b, double max_edge_length,
                                             double chord_tolerance, RefinementRowStore* rows = nullptr);

// Both lists for the rectangle of (u0, v0) and (u1, v1): refined by deviation
// and, in a closed direction, until no interval spans more than one period;
// then merged with a uniform division into at least twelve parts.
GridParameters grid_parameters_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                           double chord_tolerance);

// grid_parameters_for_surface's lists with the arguments they were worked out
// for, so that a later call over the same surface can take them instead of
// refining the same intervals again.
struct RectangleGrid {
    double u0 = 0.0;
    double v0 = 0.0;
    double u1 = 0.0;
    double v1 = 0.0;
    double chord_tolerance = 0.0;
    GridParameters grid;

    friend bool operator==(const RectangleGrid&, const RectangleGrid&) = default;
};

RectangleGrid rectangle_grid_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                         double chord_tolerance);

// grid_parameters_for_surface(surface, u0, v0, u1, v1, chord_tolerance), taken
// from `kept` when it was worked out on this surface with arguments of the same
// bits (the lists depend on nothing else), worked out otherwise.
GridParameters grid_parameters_for_surface(const UvSurface& surface, double u0, double v0, double u1, double v1,
                                           double chord_tolerance, const std::optional<RectangleGrid>& kept);

}  // namespace morvalden
