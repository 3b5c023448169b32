#pragma once
// Scenes built in code for the viewer tests and benchmarks.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "terminal/scene/scene_append.h"

namespace morvalden::terminal::testing {

struct MeshArrays {
    std::vector<float> positions;
    std::vector<float> normals;  // empty: computed by the scene
    std::vector<std::uint32_t> indices;

    MeshInput input(const float* rgb = nullptr, const double* transform = nullptr) const
    {
        return {positions.data(), normals.empty() ? nullptr : normals.data(),
                static_cast<std::uint32_t>(positions.size() / 3), indices.data(),
                static_cast<std::uint32_t>(indices.size()), transform, rgb};
    }
};

// A cube of side 2 centred on the origin, each face with its own four
// vertices and face normals, so that its edges stay sharp.
inline MeshArrays split_cube()
{
    MeshArrays m;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : faces) {
        // Axes spanning the face with u x v = n, so every face winds outwards.
        const float u[3] = {n[0] == 0 && n[1] == 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, n[1] != 0 ? 1.0f : 0.0f};
        const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            for (int k = 0; k < 3; ++k) {
                m.positions.push_back(n[k] + c[0] * u[k] + c[1] * v[k]);
                m.normals.push_back(n[k]);
            }
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    }
    return m;
}

// A flat grid of n x n squares (2 n^2 triangles) of the given width in the XY
// plane, its lower left corner at the origin, normals left to the scene.
inline MeshArrays flat_grid(std::uint32_t n, float width)
{
    MeshArrays m;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            m.positions.push_back(width * static_cast<float>(i) / static_cast<float>(n));
            m.positions.push_back(width * static_cast<float>(j) / static_cast<float>(n));
            m.positions.push_back(0.0f);
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = j * (n + 1) + i;
            const std::uint32_t b = a + 1, c = a + n + 1, d = c + 1;
            for (std::uint32_t v : {a, b, d, a, d, c}) m.indices.push_back(v);
        }
    }
    return m;
}

// A torus of rings x segments quads (2 rings segments triangles) with shared
// vertices and exact normals: a smooth closed surface for rendering tests and
// benchmarks.
inline MeshArrays torus(std::uint32_t rings, std::uint32_t segments, float major = 1.0f, float minor = 0.35f)
{
    MeshArrays m;
    constexpr double kTau = 6.283185307179586;
    for (std::uint32_t i = 0; i < rings; ++i) {
        const double u = kTau * i / rings;
        for (std::uint32_t j = 0; j < segments; ++j) {
            const double v = kTau * j / segments;
            const double nx = std::cos(u) * std::cos(v), ny = std::sin(u) * std::cos(v), nz = std::sin(v);
            m.positions.push_back(static_cast<float>(major * std::cos(u) + minor * nx));
            m.positions.push_back(static_cast<float>(major * std::sin(u) + minor * ny));
            m.positions.push_back(static_cast<float>(minor * nz));
            m.normals.push_back(static_cast<float>(nx));
            m.normals.push_back(static_cast<float>(ny));
            m.normals.push_back(static_cast<float>(nz));
        }
    }
    for (std::uint32_t i = 0; i < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            const std::uint32_t a = i * segments + j;
            const std::uint32_t b = ((i + 1) % rings) * segments + j;
            const std::uint32_t c = ((i + 1) % rings) * segments + (j + 1) % segments;
            const std::uint32_t d = i * segments + (j + 1) % segments;
            for (std::uint32_t v : {a, b, c, a, c, d}) m.indices.push_back(v);
        }
    }
    return m;
}

}  // namespace morvalden::terminal::testing
