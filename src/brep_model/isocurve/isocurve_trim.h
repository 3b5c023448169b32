#pragma once
// Iso-parameter lines of a trimmed face cut to the part inside its trim
// rings, for display wires; and whether a face is flat (planar faces are drawn
// without isocurves).

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "parameter_space/loop_distance.h"
#include "parameter_space/uv_surface.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// Samples along an isocurve: index i lies at lo + (i / 48) (hi - lo).
inline constexpr std::uint64_t kIsocurveLastSample = 48;

// One run of inside samples of an isocurve.
struct IsocurvePiece {
    std::optional<double> fixed_u;  // a u-isocurve (v varies)
    std::optional<double> fixed_v;  // a v-isocurve (u varies)
    std::optional<double> start;    // where the piece enters the face, when found before sample `first`
    std::optional<double> end;      // where it leaves, when found after sample `last`
    std::uint64_t first = 0;        // first inside sample
    std::uint64_t last = 0;         // last inside sample, > first
    std::pair<double, double> range;

    friend bool operator==(const IsocurvePiece&, const IsocurvePiece&) = default;
};

// Appends the runs of two or more inside samples of the isocurve, in
// increasing free parameter. Exactly one of fixed_u and fixed_v is expected
// (with neither or both nothing is appended). A sample within the tolerance of
// a ring counts as inside; an outer ring of fewer than three points admits
// only samples near it.
void trim_isocurve_to_face_loops(std::optional<double> fixed_u, std::optional<double> fixed_v,
                                 std::pair<double, double> range, std::span<const Vec2> outer,
                                 std::span<const UvRing> holes, double tolerance, std::vector<IsocurvePiece>& out);

// Planes are flat; NURBS surfaces are when their control net lies in a plane
// (within 1e-6 of its spread); everything else, and a NURBS net that is not
// flat, when all normals sampled over the face stay within 0.0099 degrees.
bool face_is_planar(const Surface& surface, const UvSurface& adaptor, std::span<const Vec2> outer,
                    std::span<const std::vector<Vec2>> holes);

}  // namespace morvalden
