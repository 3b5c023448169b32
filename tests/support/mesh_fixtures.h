#pragma once
// Triangle meshes built in code for the writer tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden::fixtures {

// (0,0,0), (1,0,0), (0,1,0), counter-clockwise seen from +z; positions only.
inline TriangleMesh single_triangle()
{
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

// The cube [0, 1]^3, outward windings. Plain: 8 shared corners, positions only.
// With attributes: 4 corners per face, each with the face's unit normal, a
// texture coordinate and a colour, so every optional vertex list is written.
inline TriangleMesh cube_mesh(bool attributes = false)
{
    // Per face: outward normal and four corners counter-clockwise seen from outside.
    struct Face {
        Vec3 normal;
        Vec3 corners[4];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
        {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
        {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
    };
    TriangleMesh mesh;
    const auto corner_index = [&](Vec3 p) -> std::uint32_t {
        if (attributes) return 0;  // unused
        return static_cast<std::uint32_t>(p.x + 2 * p.y + 4 * p.z);
    };
    if (!attributes) {
        for (int i = 0; i < 8; ++i) mesh.positions.push_back({double(i & 1), double((i >> 1) & 1), double(i >> 2)});
    }
    for (const Face& f : faces) {
        std::uint32_t v[4];
        for (int k = 0; k < 4; ++k) {
            if (attributes) {
                v[k] = static_cast<std::uint32_t>(mesh.positions.size());
                mesh.positions.push_back(f.corners[k]);
                mesh.normals.push_back(f.normal);
                mesh.uvs.push_back({double(k == 1 || k == 2), double(k >= 2)});
                mesh.colors.push_back({float(f.corners[k].x), 0.5f, 0.25f, 1.0f});
            } else {
                v[k] = corner_index(f.corners[k]);
            }
        }
        mesh.indices.insert(mesh.indices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
    }
    mesh.has_uvs = attributes;
    return mesh;
}

// A wavy open sheet of 2 * cells * cells triangles with unit normals: coordinates
// with full-length digits, as tessellated CAD surfaces have.
inline TriangleMesh wavy_sheet(std::uint32_t cells)
{
    TriangleMesh mesh;
    const std::uint32_t side = cells + 1;
    mesh.positions.reserve(std::size_t{side} * side);
    mesh.normals.reserve(std::size_t{side} * side);
    for (std::uint32_t j = 0; j < side; ++j) {
        for (std::uint32_t i = 0; i < side; ++i) {
            const double x = 0.37 * i, y = 0.41 * j;
            const double z = std::sin(0.1 * x) * std::cos(0.13 * y);
            const double dx = 0.1 * std::cos(0.1 * x) * std::cos(0.13 * y);
            const double dy = -0.13 * std::sin(0.1 * x) * std::sin(0.13 * y);
            const double l = std::sqrt(dx * dx + dy * dy + 1.0);
            mesh.positions.push_back({x, y, z});
            mesh.normals.push_back({-dx / l, -dy / l, 1.0 / l});
        }
    }
    mesh.indices.reserve(std::size_t{cells} * cells * 6);
    for (std::uint32_t j = 0; j < cells; ++j) {
        for (std::uint32_t i = 0; i < cells; ++i) {
            const std::uint32_t a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

// A flat grid of cells_x * cells_y unit squares in z = 0, two triangles each,
// counter-clockwise seen from +z; positions only.
inline TriangleMesh flat_grid(std::uint32_t cells_x, std::uint32_t cells_y)
{
    TriangleMesh mesh;
    for (std::uint32_t j = 0; j <= cells_y; ++j)
        for (std::uint32_t i = 0; i <= cells_x; ++i) mesh.positions.push_back({double(i), double(j), 0.0});
    for (std::uint32_t j = 0; j < cells_y; ++j) {
        for (std::uint32_t i = 0; i < cells_x; ++i) {
            const std::uint32_t a = j * (cells_x + 1) + i, b = a + 1, c = a + cells_x + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

// A closed mesh of revolution about z: `profile` runs from a point on the
// axis (r = 0) at the bottom to one at the top, as (r, z) pairs; every inner
// profile point becomes a ring of `segments` vertices, the two ends single
// poles. Outward windings; positions only.
inline TriangleMesh revolved_mesh(std::span<const std::pair<double, double>> profile, std::uint32_t segments)
{
    TriangleMesh mesh;
    const auto rings = static_cast<std::uint32_t>(profile.size() - 2);
    mesh.positions.push_back({0.0, 0.0, profile.front().second});
    for (std::uint32_t i = 0; i < rings; ++i) {
        const auto [r, z] = profile[i + 1];
        for (std::uint32_t j = 0; j < segments; ++j) {
            const double a = 2.0 * std::numbers::pi * j / segments;
            mesh.positions.push_back({r * std::cos(a), r * std::sin(a), z});
        }
    }
    const auto top = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.push_back({0.0, 0.0, profile.back().second});
    const auto at = [&](std::uint32_t ring, std::uint32_t j) { return 1 + ring * segments + j % segments; };
    for (std::uint32_t j = 0; j < segments; ++j) {
        mesh.indices.insert(mesh.indices.end(), {0, at(0, j + 1), at(0, j)});
        for (std::uint32_t i = 0; i + 1 < rings; ++i) {
            mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
        mesh.indices.insert(mesh.indices.end(), {at(rings - 1, j), at(rings - 1, j + 1), top});
    }
    return mesh;
}

// Sphere of radius r about the origin: `rings` latitude bands.
inline TriangleMesh closed_sphere(std::uint32_t rings, std::uint32_t segments, double r = 1.0)
{
    std::vector<std::pair<double, double>> profile;
    for (std::uint32_t i = 0; i <= rings; ++i) {
        const double t = std::numbers::pi * i / rings;
        profile.push_back({i == 0 || i == rings ? 0.0 : r * std::sin(t), -r * std::cos(t)});
    }
    return revolved_mesh(profile, segments);
}

// A capped cylinder about z from -length / 2 to length / 2.
inline TriangleMesh closed_cylinder(std::uint32_t segments, double radius, double length)
{
    const std::pair<double, double> profile[] = {
        {0.0, -length / 2}, {radius, -length / 2}, {radius, length / 2}, {0.0, length / 2}};
    return revolved_mesh(profile, segments);
}

// A capsule about z: straight part `length` long between the caps' centres.
inline TriangleMesh closed_capsule(std::uint32_t cap_rings, std::uint32_t segments, double radius, double length)
{
    std::vector<std::pair<double, double>> profile;
    for (std::uint32_t i = 0; i <= cap_rings; ++i) {
        const double t = std::numbers::pi / 2 * i / cap_rings;
        profile.push_back({i == 0 ? 0.0 : radius * std::sin(t), -length / 2 - radius * std::cos(t)});
    }
    for (std::uint32_t i = cap_rings + 1; i-- > 0;) {
        const double t = std::numbers::pi / 2 * i / cap_rings;
        profile.push_back({i == 0 ? 0.0 : radius * std::sin(t), length / 2 + radius * std::cos(t)});
    }
    return revolved_mesh(profile, segments);
}

// Swaps x and z: a mesh about z becomes one about x (the windings stay outward).
inline TriangleMesh turned_to_x(TriangleMesh mesh)
{
    for (Vec3& p : mesh.positions) p = {p.z, p.y, -p.x};
    return mesh;
}

// The regular tetrahedron on alternate corners of the cube [-1, 1]^3.
inline TriangleMesh regular_tetrahedron()
{
    TriangleMesh mesh;
    mesh.positions = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    mesh.indices = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    return mesh;
}

}  // namespace morvalden::fixtures
