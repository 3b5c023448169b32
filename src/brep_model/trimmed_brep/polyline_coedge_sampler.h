#pragma once
// Tracing a coedge by its edge polyline: the polyline is refined against the
// edge curve where its chords stray from the curve or from a curved surface at
// the edge, projected onto the face's surface, made continuous across the
// seams of closed NURBS-like surfaces, refined in (u, v) step by step and
// snapped to its end vertices.

#include <optional>
#include <span>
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

// The points of the edge sampled on another face placed on this face by the
// projection the trace uses (chained from previous_end, snapped onto poles,
// made continuous across seams) without refining anything: the edge is cheap
// to place a second time, and its points stay exactly as the other face has
// them, so the two faces meet on them. The points run in this coedge's
// direction, turned where their ends match the polyline's the other way; on
// a closed edge (ends within twice reach of each other) where their interior
// follows the polyline the other way. None, with previous_end unchanged,
// where the direction cannot be told (ends further than reach from the
// polyline's, a closed edge whose interior fits neither direction clearly), a
// point has no finite (u, v) or misses the surface by more than reach.
std::optional<std::vector<TrimSample>> place_points_on_polyline_coedge(const CoedgeSource& record,
                                                                       std::span<const Vec3> points,
                                                                       std::optional<Vec2>& previous_end,
                                                                       double tolerance, double reach);

}  // namespace morvalden
