#pragma once
// Copying host meshes and polylines into a scene. All argument checks run
// before anything is stored, so a refused call leaves the scene as it was; the
// texts are the ones the host sees through the last error.

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

// Host arrays as the C interface passes them. `transform` is null or 16
// doubles of a column-major 4 x 4 matrix (elements 12..14 translate); `rgb` is
// null or three floats, nominally 0..1.
struct MeshInput {
    const float* positions = nullptr;  // 3 x vertex_count
    const float* normals = nullptr;    // null, or 3 x vertex_count
    std::uint32_t vertex_count = 0;
    const std::uint32_t* indices = nullptr;  // three per triangle
    std::uint32_t index_count = 0;
    const double* transform = nullptr;
    const float* rgb = nullptr;
};

struct PolylineInput {
    const float* points = nullptr;  // 3 x point_count
    std::uint32_t point_count = 0;
    const std::uint32_t* counts = nullptr;  // points of each polyline in turn
    std::uint32_t polyline_count = 0;
    const double* transform = nullptr;
    const float* rgb = nullptr;  // shared by all polylines of the call
};

// The error text when the arguments are refused (scene untouched), else none.
std::optional<std::string> add_mesh(ViewerScene& scene, const MeshInput& mesh);
std::optional<std::string> add_polylines(ViewerScene& scene, const PolylineInput& lines);

// round(clamp(c, 0, 1) x 255) per component, halves away from zero, NaN as 0;
// none for a null pointer.
std::optional<Rgb> convert_colour(const float* rgb);

}  // namespace morvalden::terminal
