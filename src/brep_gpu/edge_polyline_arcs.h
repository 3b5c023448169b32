#pragma once
// Straight edge-polyline steps of a face's boundary replaced by flattened
// pieces of the edge's exact curve (circles, ellipses, NURBS), so that a coarse
// polyline from a file does not cut across a curved edge. The piece runs on
// the side of the curve that the chord's midpoint lies nearest.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/curve.h"
#include "core/vec.h"

namespace morvalden {

// The work that the closest-point searches of one face's boundary may take, in
// curve-evaluation steps. A search over a NURBS curve evaluates it at every
// sample and refines a few candidates, so its cost grows with the knots and the
// square of the degree; a file can give an edge polyline of many points on a
// curve of many knots, and a surface that splits every step to the depth
// limit. Once the budget is spent, steps stay straight and splits follow the
// surface alone, so that no input makes packing a face slow.
class CurveSearchBudget {
public:
    // Well above what the faces of real models take (the most among the STEP
    // corpus's faces: about 5e7).
    static constexpr std::uint64_t kFaceWork = std::uint64_t{1} << 27;

    explicit CurveSearchBudget(std::uint64_t work = kFaceWork) noexcept : left_(work) {}

    // Takes the work of `searches` closest-point searches on the curve (its
    // innermost one) plus `extra`, when all of it is left; false, taking
    // nothing, otherwise.
    bool take(const Curve& curve, std::uint64_t searches, std::uint64_t extra = 0) noexcept;
    std::uint64_t spent() const noexcept { return spent_; }

private:
    std::uint64_t left_;
    std::uint64_t spent_ = 0;
};

// The evaluation steps of one closest-point search on the curve: 1 for the
// closed forms.
std::uint64_t curve_search_work(const Curve& curve) noexcept;

// Forward (1), backward (0) or undetermined (2).
enum class CurveDirection : std::uint8_t { Backward = 0, Forward = 1, Undetermined = 2 };

// The curve's own parameter nearest p: the unclamped projection on a line, the
// angle on circles and ellipses (not wrapped), the closest parameter of a
// valid NURBS curve; Trimmed layers answer for their inner curve. None for
// sampled and unsupported curves and a zero-length line.
std::optional<double> curve_parameter_near_point(const Curve& curve, Vec3 p);

// 2 pi for circles and ellipses, the domain length of a valid NURBS curve whose
// ends meet (within 1e-9 of its size); none otherwise.
std::optional<double> closed_curve_period(const Curve& curve);

// Which way the curve runs from t0 to t1 through the point m.
CurveDirection curve_direction_through_point(const Curve& curve, Vec3 m, double t0, double t1);

// The coedge's polyline (already in coedge direction) with its steps replaced
// by curve pieces: every step of a polyline of three or more points when the
// coedge's edge is marked for refinement, else only a lone two-point step.
// None when nothing was refined; the ends stay those given. Each refined step
// draws on the budget; a step it cannot pay for stays straight.
std::optional<std::vector<Vec3>> refine_edge_polyline_along_curve(const TrimmedBrep& brep, const BrepCoedge& coedge,
                                                                  std::span<const Vec3> points, double tolerance,
                                                                  CurveSearchBudget& budget);

}  // namespace morvalden
