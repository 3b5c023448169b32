#pragma once
// Small B-rep fixtures shared by tests and benchmarks: polygon faces built the
// way the kernel assembles a solid (one two-point polyline per coedge, edge ids
// shared by the two uses of a point pair), and a box built from them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/vec.h"

namespace morvalden::test {

struct PolygonFaces {
    std::vector<Vec3> points;
    std::vector<std::vector<std::uint32_t>> faces;  // point indices, counter-clockwise seen from outside
};

// A plane through the polygon's first point, x along its first side, z along
// its normal (only the faces' geometry depends on it, never the topology).
inline Surface polygon_plane(std::span<const Vec3> points, std::span<const std::uint32_t> ring)
{
    Frame f;
    if (ring.size() >= 3) {
        const Vec3 p0 = points[ring[0]], p1 = points[ring[1]], p2 = points[ring[2]];
        f.origin = p0;
        f.x_axis = normalized_or_z(p1 - p0);
        f.z_axis = normalized_or_z(cross(p1 - p0, p2 - p0));
        f.y_axis = cross(f.z_axis, f.x_axis);
    }
    return Surface{Surface::Plane{f}};
}

// Appends one face per polygon, each on its own plane, with one outer loop.
// Edge ids continue above every id already in the record, so two calls give
// two parts that share no edge.
inline void append_polygon_faces(TrimmedBrep& brep, const PolygonFaces& input, bool with_surfaces = true)
{
    std::uint64_t next_edge = 0;
    for (const BrepCoedge& c : brep.coedges) {
        if (c.edge && *c.edge >= next_edge) next_edge = *c.edge + 1;
    }
    std::unordered_map<std::uint64_t, std::uint64_t> edge_of_pair;
    edge_of_pair.reserve(input.faces.size() * 2);
    for (const std::vector<std::uint32_t>& ring : input.faces) {
        BrepFace face;
        if (with_surfaces) {
            face.surface = brep.surfaces.size();
            brep.surfaces.emplace_back(polygon_plane(input.points, ring));
        }
        BrepLoop loop;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const std::uint32_t a = ring[k], b = ring[(k + 1) % ring.size()];
            const std::uint64_t pair_key =
                (static_cast<std::uint64_t>(a < b ? a : b) << 32) | static_cast<std::uint64_t>(a < b ? b : a);
            auto [it, fresh] = edge_of_pair.try_emplace(pair_key, next_edge);
            if (fresh) ++next_edge;
            BrepCoedge coedge;
            coedge.edge = it->second;
            coedge.polyline = brep.polylines.size();
            brep.polylines.push_back({input.points[a], input.points[b]});
            loop.coedges.push_back(brep.coedges.size());
            brep.coedges.push_back(coedge);
        }
        face.loops.push_back(brep.loops.size());
        brep.loops.push_back(std::move(loop));
        brep.faces.push_back(std::move(face));
    }
}

// The axis-aligned box [lo, hi] as six quads, outward counter-clockwise.
inline PolygonFaces box_polygons(Vec3 lo, Vec3 hi)
{
    PolygonFaces box;
    for (int i = 0; i < 8; ++i) {
        box.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    box.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return box;
}

inline TrimmedBrep box_brep(Vec3 lo = {0, 0, 0}, Vec3 hi = {1, 1, 1})
{
    TrimmedBrep brep;
    append_polygon_faces(brep, box_polygons(lo, hi));
    return brep;
}

// A closed triangulated sphere: a latitude-longitude grid with a fan at each
// pole: 2 * segments * (rings - 1) triangles, every edge shared by two of them.
inline PolygonFaces sphere_triangles(std::uint32_t rings, std::uint32_t segments, double radius = 1.0)
{
    PolygonFaces mesh;
    const double pi = 3.14159265358979323846;
    mesh.points.push_back({0.0, 0.0, -radius});
    for (std::uint32_t r = 1; r < rings; ++r) {
        const double lat = -pi / 2 + pi * r / rings;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const double lon = 2 * pi * s / segments;
            mesh.points.push_back(
                {radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon), radius * std::sin(lat)});
        }
    }
    mesh.points.push_back({0.0, 0.0, radius});
    const std::uint32_t south = 0, north = static_cast<std::uint32_t>(mesh.points.size() - 1);
    auto at = [segments](std::uint32_t ring, std::uint32_t s) { return 1 + (ring - 1) * segments + s % segments; };
    for (std::uint32_t s = 0; s < segments; ++s) mesh.faces.push_back({south, at(1, s + 1), at(1, s)});
    for (std::uint32_t r = 1; r + 1 < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            mesh.faces.push_back({at(r, s), at(r, s + 1), at(r + 1, s + 1)});
            mesh.faces.push_back({at(r, s), at(r + 1, s + 1), at(r + 1, s)});
        }
    }
    for (std::uint32_t s = 0; s < segments; ++s) mesh.faces.push_back({north, at(rings - 1, s), at(rings - 1, s + 1)});
    return mesh;
}

}  // namespace morvalden::test
