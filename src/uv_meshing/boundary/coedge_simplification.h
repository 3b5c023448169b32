#pragma once
// Dropping the samples of a coedge that add nothing: a sample is removed when
// it lies on the straight line between its neighbours (in 3-D, or in (u, v)
// where 3-D cannot tell), unless the coedge's source says the 3-D chord may
// not stand for the samples it replaces. Every chord that replaced samples is
// recorded in the run's segment set, so that the conforming step later knows
// the two faces of the edge meet along it.

#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"

namespace morvalden {

// The kept samples in order, in the storage handed in; the first and the last
// always stay, and three or fewer samples come back unchanged. `tolerance` is
// the sampling tolerance passed on to the source's chord test.
std::vector<TrimSample> simplify_coedge_samples(std::vector<TrimSample> samples, double tolerance,
                                                SegmentSet& segments, const TrimLoopSource& source);

}  // namespace morvalden
