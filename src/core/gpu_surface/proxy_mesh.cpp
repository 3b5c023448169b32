/*
 * Appends one grid per face to a shared mesh. The grid size follows from the face count and is the
 * same for all faces. Each face first emits triangles for the cells whose centres pass its trim
 * rows, then its vertices, so the indices are computed from the vertex count at the start of the
 * face, before those vertices exist.
 */
#include "core/gpu_surface/proxy_mesh.h"

#include <algorithm>
#include <cmath>

#include "core/gpu_surface/face_trimming.h"
#include "core/nurbs/surface_normal.h"

namespace morvalden {

std::uint32_t proxy_mesh_cells_per_side(std::uint64_t face_count, std::uint32_t n) noexcept
{
    std::uint64_t cells = std::min<std::uint64_t>(n, kMaxProxyCellsPerSide);
    // Leaving on zero faces keeps the division below valid. For 1000 faces the share is 4194
    // vertices, so 256 cells drop to 63, with 64 * 64 = 4096 vertices.
    if (cells == 0 || face_count == 0) return static_cast<std::uint32_t>(cells);
    while (cells > 1 && (cells + 1) * (cells + 1) > kProxyVertexBudget / face_count) --cells;
    return static_cast<std::uint32_t>(cells);
}

TriangleMesh build_surface_proxy_mesh(std::span<const GpuFace> faces, std::uint32_t n)
{
    TriangleMesh mesh;
    const std::uint64_t cells = proxy_mesh_cells_per_side(faces.size(), n);
    if (cells == 0) return mesh;
    const std::uint64_t side = cells + 1;
    const double steps = static_cast<double>(cells);
    for (const GpuFace& face : faces) {
        const UvBounds& b = face.uv_bounds;
        // The check throws only past four billion vertices, which the budget
        // keeps out of reach for any list that fits in memory.
        check_vertex_index_room(mesh.positions.size(), side * side);
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const std::size_t indices_before = mesh.indices.size();
        for (std::uint64_t h = 0; h < cells; ++h) {
            const double v = b.v_min + ((static_cast<double>(h) + 0.5) / steps) * (b.v_max - b.v_min);
            const TrimRow row(face, v);
            for (std::uint64_t k = 0; k < cells; ++k) {
                const double u = b.u_min + ((static_cast<double>(k) + 0.5) / steps) * (b.u_max - b.u_min);
                if (!row.inside(u)) continue;
                // Vertices are numbered row by row: with 2 cells per side, h = 1 and k = 0 give a
                // = 3, bb = 4, d = 6, c = 7 past base.
                const auto a = static_cast<std::uint32_t>(base + h * side + k);
                const std::uint32_t bb = a + 1;
                const auto d = static_cast<std::uint32_t>(base + (h + 1) * side + k);
                const std::uint32_t c = d + 1;
                if (face.reversed) {
                    mesh.indices.insert(mesh.indices.end(), {a, c, bb, a, d, c});
                } else {
                    mesh.indices.insert(mesh.indices.end(), {a, bb, c, a, c, d});
                }
            }
        }
        // Must come before any vertex is added, so that a fully trimmed face leaves nothing behind
        // and costs no surface evaluation.
        if (mesh.indices.size() == indices_before) continue;
        const double sign = face.reversed ? -1.0 : 1.0;
        // This order, v outside and u inside, is the one the indices above assume; vertices that
        // no triangle uses are kept to hold the numbering.
        for (std::uint64_t j = 0; j <= cells; ++j) {
            const double v = b.v_min + (static_cast<double>(j) / steps) * (b.v_max - b.v_min);
            for (std::uint64_t i = 0; i <= cells; ++i) {
                const double u = b.u_min + (static_cast<double>(i) / steps) * (b.u_max - b.u_min);
                mesh.positions.push_back(evaluate_surface_point(face.surface, u, v));
                mesh.normals.push_back(sign * evaluate_surface_normal(face.surface, u, v));
            }
        }
    }
    return mesh;
}

}  // namespace morvalden
