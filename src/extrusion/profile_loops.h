#pragma once
// What the extrusion mesher and the edge builder share before they build:
// loops in a fixed orientation with collinear straight segments merged, the
// 2-D outline of every loop with its corners, the size of the whole
// extrusion, and the longest step along the sweep a wall grid should take.

#include <vector>

#include "extrusion/extrusion_profile.h"

namespace morvalden {

// The outer loop counter-clockwise, the holes clockwise (a loop whose
// flattening has no area keeps its direction), each through
// merge_straight_segments at 1e-6 of the outer loop's coordinate spread.
struct PreparedLoops {
    CubicProfile outer;
    std::vector<CubicProfile> holes;

    friend bool operator==(const PreparedLoops&, const PreparedLoops&) = default;
};

// One loop's outline in the profile plane, in loop order, without repeating
// its first point; flagged where two runs of split_profile_at_corners meet.
struct ProfileOutline {
    std::vector<Vec2> points;
    std::vector<bool> corners;
    bool closed = true;

    friend bool operator==(const ProfileOutline&, const ProfileOutline&) = default;
};

PreparedLoops prepare_profile_loops(const ExtrusionSolid& record);

// Every prepared loop, outer first, sampled by the profile sampler of the
// extrusion walls at the quality; points closer than 1e-7 of the extrusion's
// size to the previous one are merged.
std::vector<ProfileOutline> profile_outlines(const ExtrusionSolid& record, float quality);

// The diagonal of the box of the outer loop's control points placed at both
// ends of the sweep (the middle of a twisted sweep may leave it), at least
// 1e-9; infinite for an empty outer loop.
double extrusion_size(const ExtrusionSolid& record);

// The smallest median piece length of the curved runs' flattened polylines,
// at least |vector| / 8; the largest finite double when no run has three
// points (a polygon whose every joint is a corner needs no rows along the
// sweep). NaN piece lengths take no part.
double wall_height_step(const ExtrusionSolid& record, const CubicProfile& outer, const std::vector<CubicProfile>& holes,
                        float quality);

}  // namespace morvalden
