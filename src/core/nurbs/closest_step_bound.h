#pragma once
// Proof, without evaluating it, that a step of the closest-point pattern
// search cannot land nearer than the best point so far.
//
// On a polynomial B-spline curve the derivative is a B-spline of one degree
// less whose control points are Q_i = p (P_{i+1} - P_i) / (u_{i+p+1} -
// u_{i+1}); between parameters s and x it is a convex blend of the Q_i of the
// knot spans it crosses. With V = C(s) - q and Delta = C(x) - C(s), the
// integral of C' from s to x,
//     |C(x) - q|^2 - |V|^2 = 2 V . Delta + |Delta|^2
//                          >= 2 |x - s| min_i (+-V . Q_i) + (|x - s| min_i |Q_i . e|)^2
// for any direction e of length at most one. The search's evaluator rounds
// each point by far less than the bound's point error (a few units in the
// last place of the control points' size per de Boor level), so when that
// lower bound beats the best squared distance by the rounding of both points
// and of both distances, the measured distance at x cannot be smaller than
// the measured best: the step replaces nothing, and skipping it changes no
// bit of the search. The bound is a step length beyond which this holds,
// worked out once per best point for the steps inside its knot span and for
// those inside the spans beside it. Rational curves, curves with a gap (a
// knot repeated more than the degree) and records that are not finite and
// ordered get no bound.

#include <cstdint>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"

namespace morvalden {

// Whether evaluation of the curve rounds the polynomial B-spline that bounds
// drawn from its control points reason about: a valid record with ordered
// finite knots, one positive weight, no knot repeated more than the degree
// (the curve is whole), first and last spans not empty, and no span so short
// that a blend factor is taken as zero.
bool nurbs_evaluates_as_polynomial(const NurbsCurve& c) noexcept;

class ClosestStepBound {
public:
    // Borrows the curve, which must outlive it and not change; one thread at a time.
    explicit ClosestStepBound(const NurbsCurve& c);

    // Whether the curve is one the bound reasons about.
    bool usable() const noexcept { return usable_; }

    // What a best point proves: a step to x in [own_lo, own_hi) lands no
    // nearer when |x - s| exceeds own_up (x above s) or own_down (x below);
    // one in [near_lo, near_hi), the spans beside s's, when it exceeds
    // near_up or near_down, worked out when a step first lands there.
    struct Anchor {
        bool set = false;
        bool near_ready = false;
        double s = 0.0;
        double own_lo = 0.0, own_hi = 0.0, own_up = 0.0, own_down = 0.0;
        double near_lo = 0.0, near_hi = 0.0, near_up = 0.0, near_down = 0.0;
        Vec3 v;  // the point less q
        double v_length = 0.0, need = 0.0;
        std::uint64_t span = 0;
    };
    // The anchor of the best point at parameter s, whose point the search
    // measured as `point` and whose squared distance from q it measured as
    // distance_squared(point, q). `span` is a guess at the knot span of s
    // (the previous anchor's). None (set false) where the bound is unusable,
    // the numbers are not finite, or no step within `reach` of s inside its
    // span can be proved no nearer.
    Anchor anchor(double s, Vec3 point, Vec3 q, std::uint64_t span, double reach);

    // Whether the search's squared distance at x is certainly no less than
    // the anchor's.
    bool no_nearer(Anchor& a, double x) noexcept
    {
        const double h = x > a.s ? x - a.s : a.s - x;
        if (a.own_lo <= x && x < a.own_hi) return h > (x > a.s ? a.own_up : a.own_down);
        if (!a.near_ready) prepare_near(a);
        if (a.near_lo <= x && x < a.near_hi) return h > (x > a.s ? a.near_up : a.near_down);
        return false;
    }

    // Whether no step within `reach` of a best point at squared distance d
    // can be proved no nearer, judged by the steepest tangent of the curve:
    // as reach shrinks, it stays so.
    bool beyond_reach(double reach, double d) const noexcept;

private:
    // What the bound keeps of a knot span k, worked out when first needed.
    struct Span {
        bool ready = false;
        Vec3 e;                  // the direction of its tangents, no longer than one
        double along_own = 0.0;  // min |Q_i . e| over its own Q_i
        double along_near = 0.0; // the same over those of the spans beside it too
        double largest_own = 0.0, largest_near = 0.0;  // the largest |Q_i| of each
    };
    const Span& span_at(std::uint64_t k);
    void prepare_near(Anchor& a) noexcept;
    std::uint64_t span_of(double t, std::uint64_t guess) const noexcept;
    // The rise the anchor of a point at distance v must prove.
    double need(double v) const noexcept;
    std::uint64_t near_first(std::uint64_t k) const noexcept;
    std::uint64_t near_last(std::uint64_t k) const noexcept;

    const NurbsCurve& c_;
    bool usable_ = false;
    std::vector<Vec3> tangents_;  // Q_i
    std::vector<Span> spans_;     // by span index
    double point_error_ = 0.0;
    double steepest_ = 0.0;       // the largest |Q_i|
};

}  // namespace morvalden
