#pragma once
// Geometry as the host receives it: flat single-precision arrays made once per
// node from the model's double-precision answers, owned by the document.

#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "document/scene/scene_types.h"

namespace morvalden {

struct HostMesh {
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex, or empty
    std::vector<float> uvs;        // 2 per vertex, or empty
    std::vector<float> colors;     // 4 per vertex (RGBA), or empty
    std::vector<std::uint32_t> indices;  // 3 per triangle
    bool operator==(const HostMesh&) const = default;
};

struct HostPolylines {
    std::vector<float> points;           // x, y, z of every point, polylines back to back
    std::vector<std::uint32_t> counts;   // points per polyline
    bool operator==(const HostPolylines&) const = default;
};

struct HostBeziers {
    std::vector<float> points;   // 12 per segment: control points 0 to 3
    std::vector<float> weights;  // 4 per segment
    bool operator==(const HostBeziers&) const = default;
};

// Per-vertex lists are kept only when they hold one entry per position, and
// only complete triangles are kept, so a host can index every array by the
// counts it is given. Throws InternalError when an index names no vertex.
HostMesh to_host_mesh(const TriangleMesh& mesh);
// Polylines of fewer than two points are dropped.
HostPolylines to_host_polylines(const PolylineList& lines);
HostBeziers to_host_beziers(const BezierList& segments);

}  // namespace morvalden
