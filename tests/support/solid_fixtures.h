#pragma once
// Small closed solids for the clipping tests, built from polygon faces with
// outward reference normals and welded, so that every edge is shared.

#include <cstdint>
#include <vector>

#include "brep_model/polygon_face/polygon_face.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden::fixtures {

// The four corners of a rectangle at height z, counter-clockwise seen from +z.
inline std::vector<Vec3> rectangle(Vec3 lo, Vec3 hi, double z)
{
    return {{lo.x, lo.y, z}, {hi.x, lo.y, z}, {hi.x, hi.y, z}, {lo.x, hi.y, z}};
}

// Side walls of the prism over a counter-clockwise rectangle, facing outward
// (outward = true) or toward the rectangle's inside.
inline void add_walls(std::vector<PolygonFace>& faces, Vec3 lo, Vec3 hi, bool outward)
{
    const std::vector<Vec3> b = rectangle(lo, hi, lo.z);
    const std::vector<Vec3> t = rectangle(lo, hi, hi.z);
    const Vec3 centre = (lo + hi) * 0.5;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t j = (i + 1) % 4;
        const Vec3 mid = (b[i] + b[j]) * 0.5;
        Vec3 out{mid.x - centre.x, mid.y - centre.y, 0.0};
        if (!outward) out = -out;
        faces.push_back({out, {b[i], b[j], t[j], t[i]}, {}});
    }
}

// weld_mode 1 keeps a normal per face at every corner; 2 shares corners.
inline TriangleMesh solid(const std::vector<PolygonFace>& faces, std::uint64_t weld_mode)
{
    MeshOptions options;
    options.weld_mode = weld_mode;
    options.weld_tolerance = 1e-9;
    options.mode = kUvPlane;
    return mesh_polygon_faces(faces, options);
}

inline TriangleMesh box_mesh(Vec3 lo, Vec3 hi, std::uint64_t weld_mode = 2)
{
    std::vector<PolygonFace> faces;
    faces.push_back({Vec3{0, 0, -1}, rectangle(lo, hi, lo.z), {}});
    faces.push_back({Vec3{0, 0, 1}, rectangle(lo, hi, hi.z), {}});
    add_walls(faces, lo, hi, true);
    return solid(faces, weld_mode);
}

// A box [lo, hi] with a rectangular hole [hole_lo, hole_hi] through it along z.
inline TriangleMesh framed_box_mesh(Vec3 lo, Vec3 hi, Vec2 hole_lo, Vec2 hole_hi)
{
    const Vec3 hl{hole_lo.x, hole_lo.y, lo.z};
    const Vec3 hh{hole_hi.x, hole_hi.y, hi.z};
    std::vector<PolygonFace> faces;
    faces.push_back({Vec3{0, 0, -1}, rectangle(lo, hi, lo.z), {rectangle(hl, hh, lo.z)}});
    faces.push_back({Vec3{0, 0, 1}, rectangle(lo, hi, hi.z), {rectangle(hl, hh, hi.z)}});
    add_walls(faces, lo, hi, true);
    add_walls(faces, hl, hh, false);
    return solid(faces, 2);
}

// A prism of height [z0, z1] over a counter-clockwise polygon.
inline TriangleMesh prism_mesh(const std::vector<Vec2>& ring, double z0, double z1, std::uint64_t weld_mode = 2)
{
    std::vector<Vec3> bottom;
    std::vector<Vec3> top;
    for (const Vec2& p : ring) {
        bottom.push_back({p.x, p.y, z0});
        top.push_back({p.x, p.y, z1});
    }
    std::vector<PolygonFace> faces;
    faces.push_back({Vec3{0, 0, -1}, bottom, {}});
    faces.push_back({Vec3{0, 0, 1}, top, {}});
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const std::size_t j = (i + 1) % ring.size();
        const Vec2 d = ring[j] - ring[i];
        faces.push_back({Vec3{d.y, -d.x, 0}, {bottom[i], bottom[j], top[j], top[i]}, {}});
    }
    return solid(faces, weld_mode);
}

inline Vec3 face_normal(const TriangleMesh& m, std::size_t t)
{
    const auto c = triangle_corner_positions(m, t);
    return cross(c[1] - c[0], c[2] - c[0]);
}

}  // namespace morvalden::fixtures
