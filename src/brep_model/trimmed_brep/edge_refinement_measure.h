#pragma once
// How much too long a chord along a B-rep edge is for the surfaces that meet
// there: the ratio exceeds 1 when the normals of a curved surface turn about
// the chord, or the surface bends across it, more than the tolerance allows
// over the chord's length; it is roughly the factor by which to shorten the
// chord. And the two bounded refiners that halve edge segments while the
// ratio of the halves exceeds 1 and keeps improving.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/edge_curve_support.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Refiners stop below this depth: at most 2^16 - 1 points per segment.
inline constexpr unsigned kEdgeRefinementMaxDepth = 15;

// Where a point was placed on a surface: the (u, v) and the unit normal
// there (none off the surface), with the surface point at the (u, v).
struct PointOnSurface {
    Vec2 uv;
    std::optional<Vec3> normal;
    Vec3 point;
};

// What the measures of one refinement keep: the tangents at chord starts, the
// inverters they borrowed, and per depth of the halving and per surface, the
// places of a segment's start (placed from the surface's hint) and of its
// midpoint (from the start's (u, v)), so that a half starting where its
// parent did, or at a midpoint placed by the same question, is not placed again.
struct EdgeMeasureMemo {
    SurfaceTangentMemo tangents;
    // One per surface once borrowed; given back by release_inverters.
    HeldInverterLoans loans;
    std::vector<PointOnSurface> starts;
    std::vector<PointOnSurface> midpoints;
};

// The surfaces at an edge (own first) with one starting hint per surface.
struct EdgeSurfaces {
    std::vector<const Surface*> surfaces;
    std::vector<std::optional<Vec2>> hints;
    // Lends the inverters of the surfaces when given; changes no answer.
    SurfaceInverterPool* inverters = nullptr;
    // Made by the first measure of chords on a curved surface; changes no
    // answer. The surfaces of one refinement are read on one thread.
    mutable std::optional<EdgeMeasureMemo> memo = std::nullopt;

    // The measures hold each surface's inverter from their first borrow until
    // this: a borrow of the same surface meanwhile would get another inverter,
    // without the caches of this one. Call it before anything else inverts on
    // the surfaces; the answers are the same either way.
    void release_inverters() const noexcept
    {
        if (memo) memo->loans.release();
    }
};

// hint: the (u, v) of p0 on s; without it only the turn of the normals counts.
// A memo, when given, keeps the surface's tangents at the hint for the next
// chord from the same place; hint_point, when given, is the surface point at
// the hint (evaluate_surface_point's bits) that the caller has evaluated
// already. The ratio is the same with or without either.
double segment_refinement_ratio(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1,
                                double tol, SurfaceTangentMemo* memo = nullptr,
                                const Vec3* hint_point = nullptr);
// Whether that ratio exceeds 1, measuring the bend across the chord only
// when the turn of the normals alone cannot decide it. A memo and hint_point
// serve as in segment_refinement_ratio.
bool segment_ratio_exceeds_one(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0, Vec3 n1,
                               double tol, SurfaceTangentMemo* memo = nullptr,
                               const Vec3* hint_point = nullptr);

// The ratio where it exceeds 1; elsewhere some value not above 1 (the bend
// across the chord is not measured when the turn of the normals shows that
// it cannot lift the ratio above 1). For callers that only read a ratio
// beyond 1. A memo and hint_point serve as in segment_refinement_ratio.
double segment_refinement_ratio_above_one(const Surface& s, std::optional<Vec2> hint, Vec3 p0, Vec3 p1, Vec3 n0,
                                          Vec3 n1, double tol, SurfaceTangentMemo* memo = nullptr,
                                          const Vec3* hint_point = nullptr);

// The ratio of every segment of the polyline, the maximum over the curved
// surfaces of the edge (planes bring nothing). A point counts on a surface
// within 2 etol + 2 tol. The given hints are only read.
std::vector<double> polyline_segment_ratios(std::span<const Vec3> points, const EdgeSurfaces& surfaces, double tol,
                                            double etol);
// The same where only ratios above 1 are read: each is the ratio where it
// exceeds 1, else some value not above 1, for less work.
std::vector<double> polyline_segment_ratios_above_one(std::span<const Vec3> points, const EdgeSurfaces& surfaces,
                                                      double tol, double etol);

// An edge polyline projected onto one surface with the ratio of each segment
// on it: what the trim sample cache keeps per edge and surface.
struct EdgeProjection {
    std::vector<std::optional<Vec2>> uv;  // one per polyline point
    // One per segment: the ratio where it exceeds 1, else only some value not above 1.
    std::vector<double> deviations;
    // On a NURBS surface one per polyline point (else none):
    // surface_point_and_unit_normal's normal at uv where the deviations
    // evaluated it, which the face meshers take for their loop points.
    std::vector<std::optional<Vec3>> normals;
};

// The deviation record of a polyline on one surface, given the (u, v) of its
// points. reach = 2 etol + 2 first_tolerance decides whether a point lies on
// the surface; first_tolerance is also the chord tolerance.
EdgeProjection edge_projection_deviations(std::span<const Vec3> polyline, const Surface& s,
                                          std::vector<std::optional<Vec2>> uv, double first_tolerance, double etol);

// Appends, in parameter order, the points that split the curve segment (pa at
// ta, pb at tb) while its halves exceed ratio 1 and improve on their parent.
void refine_edge_parameter_interval(const EdgeCurveContext& curve, Vec3 pa, Vec3 pb, double ta, double tb,
                                    const EdgeSurfaces& surfaces, double tol, double etol, double parent,
                                    unsigned depth, std::vector<Vec3>& out);

// The same in the face's (u, v): splits the step from p to q at its parameter
// midpoint on the own surface, with the footprints of each end on every
// surface of the edge. The context's hints and cursors move as it goes.
void refine_edge_uv_interval(const TrimSample& p, const std::vector<EdgeFootprint>& fp, const TrimSample& q,
                             const std::vector<EdgeFootprint>& fq, double parent, const Surface& s,
                             EdgeFootprintContext& context, double tol, unsigned depth, std::vector<TrimSample>& out);

// The largest ratio over the surfaces where both footprints have normals; 0 when none does.
double footprint_ratio(const EdgeFootprintContext& context, const std::vector<EdgeFootprint>& fa, Vec3 a,
                       const std::vector<EdgeFootprint>& fb, Vec3 b, double tol);
// Whether footprint_ratio exceeds 1, the same answer for less work.
bool footprint_ratio_exceeds_one(const EdgeFootprintContext& context, std::span<const EdgeFootprint> fa, Vec3 a,
                                 std::span<const EdgeFootprint> fb, Vec3 b, double tol);

}  // namespace morvalden
