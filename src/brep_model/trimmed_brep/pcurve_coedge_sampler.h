#pragma once
// Tracing a coedge by its pcurve: the pcurve is sampled and each step refined
// on the face's surface; where the edge meets curved neighbour faces, the
// steps whose chords stray from a neighbour are refined further, using the
// samples of the partner coedges' pcurves on those neighbours; finally the end
// samples snap to the coedge's stored vertices. The pcurve's (u, v) are used as
// they come: a pcurve crossing a seam carries that crossing itself.

#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"

namespace morvalden {

// Samples in the coedge's direction (the pcurve reversed for a reversed
// coedge). previous_end is not read: it is set to the last (u, v), and left
// unchanged when there is no pcurve. A pcurve that winds round a closed
// surface more often than the tracing can follow gives no samples either: the
// coedge is then taken as one without a pcurve.
std::vector<TrimSample> sample_pcurve_coedge(const CoedgeSource& record, std::optional<Vec2>& previous_end,
                                             double tolerance);

}  // namespace morvalden
