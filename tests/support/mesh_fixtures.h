#pragma once
// Triangle meshes built in code for the writer tests and benchmarks.

#include <cmath>
#include <cstdint>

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

}  // namespace morvalden::fixtures
