#pragma once
// Tracing a coedge by its edge polyline: the polyline is refined against the
// edge curve where its chords stray from the curve or from a curved surface at
// the edge, projected onto the face's surface, made continuous across the
// seams of closed NURBS-like surfaces, refined in (u, v) step by step and
// snapped to its end vertices.

#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"

namespace morvalden {

// Samples in the coedge's direction. previous_end: the last (u, v) of the
// preceding coedge of the loop (none before the first), on return this
// coedge's last (u, v); left unchanged when nothing is sampled (a polyline of
// fewer than two points). A tolerance of 0 skips the curve refinement.
// The first and last samples carry the polyline's end points exactly when the
// surface reproduces them within the tolerance.
std::vector<TrimSample> sample_polyline_coedge(const CoedgeSource& record, std::optional<Vec2>& previous_end,
                                               double tolerance);

}  // namespace morvalden
