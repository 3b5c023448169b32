#pragma once
// Recursive refinement of a straight step in a surface's parameters: while the
// surface point at the parameter midpoint lies farther than the tolerance from
// the midpoint of the 3-D chord, and the depth budget lasts, the step is split
// in two. Each routine appends the sample of the step's start and of every
// split point, in order, never the end: callers append the final end once.
// A budget of 8 (what every caller passes) appends at most 256 samples.
//
// The routines differ in how the surface is evaluated and how the midpoint is
// brought into a periodic domain (the samples keep the unwrapped parameters).

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/edge_curve_parameters.h"
#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "parameter_space/uv_surface.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// The budget the trim samplers and the face boundary builder pass.
inline constexpr unsigned kSegmentRefinementDepth = 8;

// s, t are u, v: plain midpoint on the interface.
void refine_uv_segment(const UvSurface& surface, Vec3 p0, Vec3 p1, unsigned depth, std::vector<TrimSample>& out,
                       double s0, double t0, double s1, double t1, double tolerance);

// Midpoints wrapped into [min, max] of a periodic direction's bounds before evaluation.
struct PeriodicSurfaceContext {
    const UvSurface* surface = nullptr;
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
    bool periodic_u = false;
    bool periodic_v = false;
};
void refine_uv_segment_on_periodic_surface(const PeriodicSurfaceContext& context, Vec3 p0, Vec3 p1, unsigned depth,
                                           std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                           double tolerance);

// (s, t) along one seam direction: with `swapped` clear s is u and the surface
// is evaluated at (s, t); with it set s is v and it is evaluated at (t, s).
// When the period is above 0, s is wrapped from the smaller of first_bounds
// (swapped set) or of second_bounds (swapped clear). Samples keep (s, t).
struct PeriodicCurveContext {
    double period = 0.0;
    bool swapped = false;
    std::pair<double, double> first_bounds{};
    std::pair<double, double> second_bounds{};
    const UvSurface* surface = nullptr;
};
void refine_segment_on_periodic_curve(const PeriodicCurveContext& context, Vec3 p0, Vec3 p1, unsigned depth,
                                      std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                      double tolerance);

// The core surface evaluated at the plain midpoint. A given first_middle is
// taken as the surface point at the step's own midpoint, which the caller
// has evaluated already. A given row cache of the surface (a NURBS one)
// evaluates the points, to the same bits.
void refine_uv_segment_on_surface(const Surface& surface, Vec3 p0, Vec3 p1, unsigned depth,
                                  std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                  double tolerance, std::optional<Vec3> first_middle = std::nullopt,
                                  NurbsRowCache* rows = nullptr);

// For a plane, a cylinder, a cone, a torus or a part of a NURBS surface of
// equal weights (of_nurbs_region): a bound on how far the surface
// point at the middle of a (u, v) step lies from the middle of the chord
// between the surface points at the step's ends, as evaluation rounds all
// three and the distance. It adds to the bend of the surface along the step
// (none on a plane; r (1 - cos(du / 2)) times the frame's radial length on a
// cylinder, below r du^2 / 8 times it; on a cone and a torus terms for the
// radius changing along the step and, on a torus, for the tube's bend in v)
// a rounding allowance thousands of times the few units in the last place
// that each term rounds by. Where the bound stays within the tolerance, the
// midpoint test passes for certain.
class StepBendBound {
public:
    // None for other kinds of surface and for frames or radii that are not finite.
    static std::optional<StepBendBound> of(const Surface& s) noexcept;
    // For steps inside the rectangle [lo, hi] of a NURBS surface's domain,
    // where its weights are all equal (it is then the polynomial B-spline of
    // its net): the middle of a step lies off its chord's middle by an eighth
    // of the largest second derivative along it at most, and on the knot
    // spans of the rectangle that is bounded by the control points of the
    // net's second derivatives there, whose basis sums to 1. None for other
    // records, degrees above 9 (the rounding allowance), a rectangle reaching
    // out of the domain (its points are clamped or wrapped there), and spans
    // across a knot repeated as often as the degree, where the slope jumps.
    static std::optional<StepBendBound> of_nurbs_region(const NurbsSurface& s, Vec2 lo, Vec2 hi);
    // Whether the distance measured for the step from (s0, t0) to (s1, t1) is
    // certainly within the tolerance; false for parameters that are not finite.
    bool within(double s0, double t0, double s1, double t1, double tolerance) const noexcept
    {
        if (bounded_ && !(s0 >= u_lo_ && s0 <= u_hi_ && s1 >= u_lo_ && s1 <= u_hi_ && t0 >= v_lo_ && t0 <= v_hi_ &&
                          t1 >= v_lo_ && t1 <= v_hi_)) {
            return false;
        }
        const double du = s1 - s0;
        const double v_size = std::fabs(t0) + std::fabs(t1);
        double bend = bend_ * du * du;
        double u_scale = u_scale_;
        if (curved_in_v_) {
            const double dv = t1 - t0;
            bend += du * du * bend_v_ * v_size + twist_ * std::fabs(du * dv) + bend_dv_ * dv * dv;
            u_scale += uv_scale_ * v_size;
        }
        // Each point's terms are at most this large; a parameter that is not
        // finite makes it NaN or infinite (a zero scale times it too).
        const double size = fixed_ + u_scale * (1.0 + std::fabs(s0) + std::fabs(s1)) + v_scale_ * (1.0 + v_size);
        if (!(size <= kLargest) || !(bend <= kLargest)) return false;
        return bend * (1.0 + kRounding) + size * kRounding <= tolerance;
    }

private:
    static std::optional<StepBendBound> cone_bound(const Surface::Cone& cone) noexcept;
    static std::optional<StepBendBound> torus_bound(const Surface::Torus& torus) noexcept;
    bool finite() const noexcept
    {
        return std::isfinite(fixed_) && std::isfinite(u_scale_) && std::isfinite(uv_scale_) &&
               std::isfinite(v_scale_) && std::isfinite(bend_) && std::isfinite(bend_v_) && std::isfinite(twist_) &&
               std::isfinite(bend_dv_);
    }

    // Relative rounding allowed each term: thousands of times the few units
    // in the last place that an evaluated point, the chord's middle and their
    // distance each round by.
    static constexpr double kRounding = 1e-12;
    // Beyond this the squares inside a distance could overflow.
    static constexpr double kLargest = 1e100;

    double fixed_ = 0.0;     // the origin's (and a plane's z axis's) largest |coordinate|
    double u_scale_ = 0.0;   // what a unit of |u| may move a point: largest |coordinate| sums
    double uv_scale_ = 0.0;  // what it may move a point further per unit of |v0| + |v1| (a cone's)
    double v_scale_ = 0.0;
    double bend_ = 0.0;      // times du^2: r times the radial length over 8; 0 on a plane
    double bend_v_ = 0.0;    // times du^2 (|v0| + |v1|): a cone's radius growing along v
    double twist_ = 0.0;     // times |du dv|: a cone's or torus's radius changing along the step
    double bend_dv_ = 0.0;   // times dv^2: a torus's bend across its tube
    bool curved_in_v_ = false;  // a cone, a torus or a NURBS surface: the four terms above count
    // A NURBS surface's: steps leaving [u_lo_, u_hi_] x [v_lo_, v_hi_] never pass.
    bool bounded_ = false;
    double u_lo_ = 0.0;
    double u_hi_ = 0.0;
    double v_lo_ = 0.0;
    double v_hi_ = 0.0;
};

// A step of a coedge's trace: the split point moves onto the edge's 3-D curve
// (or toward the projection of the chord midpoint) when that stays close and
// beats the plain parameter midpoint.
struct TrimSegmentContext {
    // Wrapping and evaluation of the plain midpoint.
    const Surface* surface = nullptr;
    // Optional: the points of surface when it is a NURBS surface (the same
    // bits, its record checked once), for it and for evaluation_surface
    // where that is the same surface.
    const NurbsSurfacePoints* surface_points = nullptr;
    bool periodic_u = false;
    bool periodic_v = false;
    // The moved split point.
    const Curve* edge_curve = nullptr;  // optional
    double curve_tolerance = 0.0;       // for curve_midpoint_between_points
    // Optional: the nearest-parameter search of the NURBS curve inside
    // edge_curve, shared by every step of a trace.
    NurbsClosestParameterSearch* curve_search = nullptr;
    double period_u = 0.0;              // > 0 in a periodic direction
    double period_v = 0.0;
    const Surface* inversion_surface = nullptr;
    // Optional: lends an inverter of inversion_surface made without
    // closedness, which answers as a fresh one does; borrowed at the first
    // split of a trace and kept in `loan` for the others.
    SurfaceInverterPool* inverters = nullptr;
    mutable std::optional<SurfaceInverterPool::Loan> loan;
    const Surface* evaluation_surface = nullptr;
    bool wrap_u = false;
    bool wrap_v = false;
    bool shift_u = false;  // an inverted u may move by whole periods toward the midpoint
    bool shift_v = false;
    // Optional: the bend bound of surface, for callers whose step ends are
    // points of surface at their (u, v) and whose split points are evaluated
    // on it too (evaluation_surface is surface): a step the bound keeps within
    // the tolerance appends its start without evaluating its midpoint.
    const StepBendBound* bend = nullptr;
};
void refine_trim_segment_to_edge(const TrimSegmentContext& context, Vec3 p0, Vec3 p1, unsigned depth,
                                 std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                 double tolerance);
// The same, with the nearest edge-curve parameters of p0 and p1 where known
// (see curve_midpoint_between_points), filled in where searched: a caller
// refining a chain of steps passes a step's end on as the next one's start.
// Inside, each split point is searched for at most once.
void refine_trim_segment_to_edge(const TrimSegmentContext& context, Vec3 p0, Vec3 p1, unsigned depth,
                                 std::vector<TrimSample>& out, double s0, double t0, double s1, double t1,
                                 double tolerance, CurveEndParameters& ends);

}  // namespace morvalden
