#pragma once
// The band of a face on a closed surface with more than two loops (a cylinder
// side with holes in its wall, a torus ring with cut-outs): every loop that
// runs once around a period is put in a canonical form (closed over exactly
// one period, started where it occupies the narrowest band), the seam plan
// says which two loops are the rails and where to cut them so that the seam
// avoids every other loop, and the rails are joined by two sampled seam
// segments into one band loop.

#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/boundary/sampled_loop.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

// A loop running once around the period P in coordinate m (0 u, 1 v) that
// stops short of it is closed by its first point moved by P; one that spans
// exactly one period but sticks out of it by more than its largest step is
// started again where its extent is smallest. P <= 0 leaves the loop alone.
void put_loop_in_canonical_form(UvLoop& loop, std::size_t m, double period);

// The loops with the two rails replaced by the band, appended last; the
// others keep their order. None when the seam plan finds no pair.
std::optional<std::vector<UvLoop>> general_band(const UvSurface& surface, std::span<const SampledLoop> loops,
                                                bool u_periodic, bool v_periodic, double tolerance);

}  // namespace morvalden
