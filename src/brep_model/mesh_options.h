#pragma once
// The meshing settings a reader hands to the meshers: two quality values that are
// scaled by the model's size into a chord tolerance and a longest edge, and the
// switches of the meshes' post-processing. A value-initialised record is all zeros:
// no welding, lowest qualities, no flip, no normals, plain meshing, mode 0.

#include <cstdint>

namespace morvalden {

struct MeshOptions {
    std::uint64_t weld_mode = 0;       // 0 no welding, 1 with attributes, any other value positions only
    double weld_tolerance = 0.0;       // cell size of the weld
    float chord_quality = 0.0f;        // for chord_tolerance_from_quality
    float edge_length_quality = 0.0f;  // for max_edge_length_from_quality
    std::uint8_t flip_winding = 0;     // reverse every triangle after meshing
    std::uint8_t compute_normals = 0;  // recompute vertex normals after meshing
    std::uint8_t simple_mesh = 0;      // the simple-mesh byte of the tessellation entry points
    std::uint8_t mode = 0;             // the mode byte; polygon faces read it as the texture-coordinate mode
};

}  // namespace morvalden
