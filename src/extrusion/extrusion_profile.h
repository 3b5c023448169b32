#pragma once
// Extrusion solids: a planar profile of rational cubic segments (an outer loop
// and hole loops) placed in space and swept along a vector, optionally scaled
// and twisted towards the far end and cut into slices. The IFC, 3DM and
// OpenSCAD readers fill the record; the extrusion meshers, edge builders and
// the B-rep builder read it. Everything here is a pure function.

#include <cstdint>
#include <span>
#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

// A profile segment is the core's rational cubic segment; profiles lie in
// z = 0, and the meshers read x and y only.
using CubicSegment = CubicBezierSegment;
// A loop: segment i + 1 starts where segment i ends (not checked).
using CubicProfile = std::vector<CubicSegment>;

struct ExtrusionSolid {
    CubicProfile outer;
    std::vector<CubicProfile> holes;
    // Columns x, y, z and the origin: the profile point (x, y) lies at
    // origin + x X + y Y. Axes are used as stored, never normalised.
    Transform placement;
    Vec3 vector;  // the sweep, in the placement's output space (not transformed by it)
    double scale_x = 1.0;  // profile scale at the far end
    double scale_y = 1.0;
    double twist = 0.0;  // degrees, counter-clockwise about the profile origin, at the far end
    std::uint64_t slices = 1;
    bool cap_start = true;
    bool cap_end = true;

    friend bool operator==(const ExtrusionSolid&, const ExtrusionSolid&) = default;
};

// The point rule every consumer shares: the profile point (x, y) at sweep
// fraction t, scaled by 1 + (scale - 1) t per axis, turned by twist t degrees,
// placed and moved by t vector.
Vec3 extrusion_point(const ExtrusionSolid& record, double x, double y, double t) noexcept;

// A piece of a loop between corners; closed only when the whole loop is one
// smooth closed run.
struct ProfileRun {
    CubicProfile segments;
    bool closed = false;

    friend bool operator==(const ProfileRun&, const ProfileRun&) = default;
};

// A loop flattened to a polyline in the profile plane, with a corner flag per point.
struct FlatProfile {
    std::vector<Vec2> points;
    std::vector<bool> corners;

    friend bool operator==(const FlatProfile&, const FlatProfile&) = default;
};

// A closed profile of straight segments, the last back to the first point.
// One point gives one segment whose control points coincide.
CubicProfile polyline_to_cubic_profile(std::span<const Vec2> points);

// Unit tangents at a segment's ends from the nearest control point that is
// not within 1e-30 of the end; zero when all are.
Vec3 segment_end_tangent(const CubicSegment& s) noexcept;
Vec3 segment_start_tangent(const CubicSegment& s) noexcept;

// The larger side of the x-y box of the control points (NaN skipped).
double profile_axis_extent(std::span<const CubicSegment> profile) noexcept;
// The loop's end lies farther from its start than 1e-6 of its axis extent
// (at least 1e-15); an empty profile is closed.
bool profile_is_open(std::span<const CubicSegment> profile) noexcept;

// Whether the loop turns by more than about 2.6 degrees (cosine below 0.999)
// after segment i, or i is the last segment of an open loop. A zero tangent
// makes a corner; a NaN one does not.
bool is_corner_after(std::span<const CubicSegment> profile, bool open, std::size_t i) noexcept;

// Runs that each end at a corner, the first beginning after the
// lowest-numbered corner: a square gives [1], [2], [3], [0]. A loop without
// corners is one closed run.
std::vector<ProfileRun> split_profile_at_corners(std::span<const CubicSegment> profile);

// The loop's points within the chord tolerance, each segment's end left to
// the next segment's start; a point is a corner where the tangents turn by
// more than 0.44 radians, and at both ends of an open loop (whose last point
// is kept). The tolerance is raised to 1e-4 of the loop's own axis extent
// where it is finer, which bounds the points of a loop much larger than the
// one the tolerance was taken from.
FlatProfile flatten_profile(std::span<const CubicSegment> profile, double tolerance);

// Inner control points within the tolerance of the chord and between its ends
// (projected), on a chord longer than the tolerance.
bool is_straight_segment(const CubicSegment& s, double tolerance) noexcept;
// Both straight, touching, and t ending on the line of s beyond s's end.
bool can_merge_straight(const CubicSegment& s, const CubicSegment& t, double tolerance) noexcept;
// Consecutive straight segments along one line become one; across the joint
// of the last and first segments only while four or more remain.
CubicProfile merge_straight_segments(std::span<const CubicSegment> profile, double tolerance);

// The loop run backwards, every segment reversed.
CubicProfile reversed_profile(std::span<const CubicSegment> profile);

// Whether every control point of every loop is finite and within 1e100 of the
// origin and every weight finite and positive. Flattening a segment that is
// not (a NaN, an overflowing length, a pole from a weight of zero or below)
// halves it to the depth limit, a million points, so the meshers, edge
// builders and the B-rep builder take no record that fails this: they give
// nothing, and the reader notes why.
bool extrusion_profiles_usable(const ExtrusionSolid& record) noexcept;

// Largest minus smallest of all x and y coordinates taken as one set (NaN
// skipped; 0 for none).
double profile_coordinate_spread(std::span<const CubicSegment> profile) noexcept;

}  // namespace morvalden
