#pragma once
// NURBS surfaces: the record, its validity and domain, and point evaluation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Control point (i, j) (u index i, v index j) stands at i * count_v + j.
struct NurbsSurface {
    std::vector<Vec3> control_points;
    std::vector<double> weights;
    std::vector<double> knots_u;
    std::vector<double> knots_v;
    std::uint64_t degree_u = 0;
    std::uint64_t degree_v = 0;
    std::uint64_t count_u = 0;
    std::uint64_t count_v = 0;

    friend bool operator==(const NurbsSurface&, const NurbsSurface&) = default;
};

// Absent weights become 1.0 for every stored control point.
NurbsSurface nurbs_surface_new(std::uint64_t degree_u, std::uint64_t degree_v, std::uint64_t count_u,
                               std::uint64_t count_v, std::vector<Vec3> control_points,
                               std::optional<std::vector<double>> weights, std::vector<double> knots_u,
                               std::vector<double> knots_v);

bool nurbs_surface_is_valid(const NurbsSurface& s) noexcept;

// (u0, u1, v0, v1) read from the knots of a valid surface whose two domains
// are ordered (no NaN ends); none otherwise.
std::optional<std::array<double, 4>> nurbs_surface_ordered_domain(const NurbsSurface& s) noexcept;

// Interior knots in u, then in v.
std::pair<std::vector<double>, std::vector<double>> nurbs_surface_interior_knots(const NurbsSurface& s);

// The surface point; u and v are clamped into the domain. An invalid record, or
// one with an inverted or NaN domain, gives its first control point (the origin
// without points). Allocates nothing up to degree 15 in both directions; above
// that its work buffers come from the heap, so it may throw std::bad_alloc.
Vec3 evaluate_nurbs_surface(const NurbsSurface& s, double u, double v);
// evaluate_nurbs_surface past its checks: s valid with an ordered domain, u
// and v inside it, ku and kv their knot spans as find_knot_span places them.
Vec3 nurbs_surface_point_in_spans(const NurbsSurface& s, double u, double v, std::uint64_t ku, std::uint64_t kv);

// evaluate_nurbs_surface(s, us[k], v) into out[k] for every k < min(us.size(),
// out.size()), bit for bit, with the work that depends on v alone (and the
// control rows of one u span) done once: the difference stencils of a
// parameter search evaluate three points along one v.
void evaluate_nurbs_surface_at_v(const NurbsSurface& s, std::span<const double> us, double v, std::span<Vec3> out);

}  // namespace morvalden
