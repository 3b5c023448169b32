#pragma once
// The viewer's own copy of what the host wants to see: meshes and polylines in
// one coordinate frame, a colour per mesh and per polyline, and a running
// bounding box. Host arrays are copied in; nothing points into host memory.
//
// Coordinates are single-precision offsets from a double-precision origin (the
// first point ever stored), so a building placed a few kilometres from the
// world origin still draws with distinct vertices.
//
// Invariants the rasteriser relies on: one normal per position, one mesh
// number per triangle, every triangle index below the position count, every
// mesh colour below the palette length, every polyline inside polyline_points.
// The scene has no lock of its own: it must not change while another thread
// draws it.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/flat_index_map.h"
#include "terminal/frame/indexed_frame.h"

namespace morvalden::terminal {

using Vec3f = std::array<float, 3>;
using Triangle = std::array<std::uint32_t, 3>;

struct PolylineRecord {
    std::uint32_t start = 0;  // first point in polyline_points
    std::uint32_t count = 0;  // at least 2
    bool has_colour = false;
    Rgb rgb;
    friend bool operator==(const PolylineRecord&, const PolylineRecord&) = default;
};

// Transformed-vertex vectors lent to each frame so their memory is reused.
struct RenderBuffers {
    std::mutex lock;
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
};

struct ViewerScene;

// The draft proxy: built once per state of the scene's contents; holds the
// proxy, or its remembered absence when clustering would not pay.
struct DraftCell {
    std::once_flag once;
    std::unique_ptr<ViewerScene> proxy;
};

struct PackedColourHash {
    std::size_t operator()(std::uint32_t colour) const noexcept { return WordHash{}(colour); }
};

inline constexpr Rgb kDefaultMeshColour{186, 190, 200};

struct ViewerScene {
    std::optional<std::array<double, 3>> origin;
    std::string title;
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<Triangle> triangles;
    std::vector<std::uint32_t> triangle_mesh;
    // Palette index per mesh. 32-bit: a scene may hold more than 65,536
    // distinct colours, and a 16-bit index would wrap onto the wrong colour.
    std::vector<std::uint32_t> mesh_colour;
    std::vector<Rgb> palette;
    std::vector<Vec3f> polyline_points;
    std::vector<PolylineRecord> polylines;
    FlatIndexMap<std::uint32_t, PackedColourHash> palette_lookup;
    mutable RenderBuffers render_buffers;  // lent to frames; not part of the contents
    std::unique_ptr<DraftCell> draft = std::make_unique<DraftCell>();
    Vec3f bounds_min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::infinity()};
    Vec3f bounds_max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()};
};

// A new empty scene. The title's bytes are read as UTF-8 (invalid sequences
// become U+FFFD) and only printable characters are kept; null gives "".
std::unique_ptr<ViewerScene> make_viewer_scene(const char* title);

// The printable part of a title (code points >= 32, excluding DEL and the C1
// controls).
std::string printable_title(std::string_view bytes);

// Drops a built draft so the next draft frame builds a new one.
void reset_draft(ViewerScene& scene);

}  // namespace morvalden::terminal
