#pragma once
// Solids of planar regions, for OpenSCAD: swept straight up (linear
// extrusion) or turned about the z axis (rotational extrusion).

#include <cstdint>

#include "core/mesh/triangle_mesh.h"
#include "region2d/region2d.h"

namespace morvalden {

struct ExtrusionEnd {
    double scale_x = 1.0;
    double scale_y = 1.0;
    double twist = 0.0;  // degrees

    friend bool operator==(const ExtrusionEnd&, const ExtrusionEnd&) = default;
};

// The region swept by (0, 0, height) from z = 0 (from -height / 2 when
// centred), through the sliced mesher (extrusion/sliced_extrusion_mesher.h).
// Fewer than three outer points or a height of exactly 0 give an empty mesh.
TriangleMesh linear_extrude_region(const Region2d& region, const ExtrusionEnd& end, std::uint64_t slices, bool centre,
                                   double height);

// The region's x is the distance from the z axis (points left of it are
// pulled onto it), its y the height; it turns by `angle` degrees (clamped to
// [-360, 360]) in max(segments, 3) steps, at most kMaxCircleSegments
// (core/segment_count.h). Flat-shaded; triangles face out of the solid for
// either orientation of the outer ring and either sign of the angle. Caps
// close the ends unless the turn is full (|angle| >= 359.999). Fewer than
// three outer points give an empty mesh.
TriangleMesh rotate_extrude_region(const Region2d& region, std::uint64_t segments, double angle);

}  // namespace morvalden
