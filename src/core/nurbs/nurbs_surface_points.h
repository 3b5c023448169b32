#pragma once
// Points of one NURBS surface evaluated many times: the trace of a trim
// curve, the samples of a boundary. Bit for bit evaluate_nurbs_surface, whose
// checks of the record and its domain, as dear as a span search, are done
// once. A record that evaluate_nurbs_surface evaluates to its fallback point
// goes to it.

#include <array>
#include <optional>

#include "core/nurbs/nurbs_surface.h"
#include "core/vec.h"

namespace morvalden {

// Borrows the surface, which must outlive it and not change.
class NurbsSurfacePoints {
public:
    explicit NurbsSurfacePoints(const NurbsSurface& s) : s_(s), domain_(nurbs_surface_ordered_domain(s)) {}

    Vec3 point(double u, double v) const;

private:
    const NurbsSurface& s_;
    std::optional<std::array<double, 4>> domain_;
};

}  // namespace morvalden
