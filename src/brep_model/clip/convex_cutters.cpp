#include "brep_model/clip/convex_cutters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "brep_model/polygon_face/polygon_face.h"
#include "brep_model/clip/plane_clip.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// A closed convex solid has at least four face planes; fewer bound no volume, and
// clipping by them would cut away everything behind an open sheet.
constexpr std::size_t kSolidPlaneCount = 4;

std::optional<std::vector<FacePlane>> solid_planes(const TriangleMesh& mesh)
{
    std::optional<std::vector<FacePlane>> planes = convex_mesh_planes(mesh);
    if (!planes || planes->size() < kSolidPlaneCount) return std::nullopt;
    return planes;
}

bool boxes_touch(const Box3& a, const Box3& b, double margin)
{
    return a.max.x + margin >= b.min.x && a.min.x - margin <= b.max.x && a.max.y + margin >= b.min.y &&
           a.min.y - margin <= b.max.y && a.max.z + margin >= b.min.z && a.min.z - margin <= b.max.z;
}

// Near and far triangles of the current result. Each triangle brings three
// vertices of its own; normals only when the result has one per position.
struct SplitByBox {
    std::vector<TriangleMesh> near;
    TriangleMesh far;
};

SplitByBox split_by_box(const TriangleMesh& r, const Box3& cutter_box, double margin)
{
    SplitByBox split;
    const std::size_t vertex_count = r.positions.size();
    const bool has_normals = r.normals.size() == vertex_count;
    const bool has_uvs = r.uvs.size() == vertex_count;
    const std::size_t triangles = r.triangle_count();
    for (std::size_t t = 0; t < triangles; ++t) {
        std::array<std::uint32_t, 3> idx;
        Box3 box;
        for (std::size_t k = 0; k < 3; ++k) {
            idx[k] = r.indices[3 * t + k];
            check_index(idx[k], vertex_count, "subtract_convex_cutter_from_mesh triangle index");
            box.add(r.positions[idx[k]]);
        }
        TriangleMesh& target = boxes_touch(cutter_box, box, margin) ? split.near.emplace_back() : split.far;
        check_vertex_index_room(target.positions.size(), 3);
        const std::uint32_t base = static_cast<std::uint32_t>(target.positions.size());
        for (std::size_t k = 0; k < 3; ++k) {
            target.positions.push_back(r.positions[idx[k]]);
            if (has_normals) target.normals.push_back(r.normals[idx[k]]);
            target.uvs.push_back(has_uvs ? r.uvs[idx[k]] : Vec2{});
        }
        push_triangle_indices(target, base, base + 1, base + 2);
    }
    return split;
}

void append_checked(TriangleMesh& target, const TriangleMesh& source)
{
    check_vertex_index_room(target.positions.size(), source.positions.size());
    append_mesh(target, source);
}

}  // namespace

double convexity_tolerance(const TriangleMesh& mesh)
{
    return 1e-6 * max_ignore_nan(box_of(mesh.positions).largest_extent(), 1.0);
}

std::optional<std::vector<FacePlane>> convex_mesh_planes(const TriangleMesh& mesh)
{
    if (mesh.indices.size() < 3) return std::nullopt;
    const double tc = convexity_tolerance(mesh);
    std::vector<FacePlane> planes;
    const std::size_t triangles = mesh.triangle_count();
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::array<Vec3, 3> c = triangle_corner_positions(mesh, t);
        const Vec3 face = cross(c[1] - c[0], c[2] - c[0]);
        const double l = length(face);
        if (!(l > 1e-30)) continue;
        const Vec3 n = face / l;
        const bool known = std::any_of(planes.begin(), planes.end(), [&](const FacePlane& p) {
            return dot(n, p.normal) > 0.9995 && std::abs(dot(c[0] - p.point, p.normal)) < tc;
        });
        if (!known) planes.push_back({c[0], n});
    }
    for (const Vec3& q : mesh.positions)
        for (const FacePlane& p : planes)
            if (dot(q - p.point, p.normal) > tc) return std::nullopt;
    return planes;
}

std::optional<std::vector<std::vector<FacePlane>>> enlarged_cutter_planes(std::span<const TriangleMesh> cutters)
{
    std::vector<std::vector<FacePlane>> all;
    all.reserve(cutters.size());
    for (const TriangleMesh& cutter : cutters) {
        std::optional<std::vector<FacePlane>> planes = solid_planes(cutter);
        if (!planes) return std::nullopt;
        const double tc = convexity_tolerance(cutter);
        for (FacePlane& p : *planes) p.point = p.point + p.normal * tc;
        all.push_back(std::move(*planes));
    }
    return all;
}

std::optional<TriangleMesh> subtract_convex_cutter_from_mesh(const TriangleMesh& host,
                                                             std::span<const TriangleMesh> cutters)
{
    if (cutters.empty()) return host;
    const std::optional<std::vector<FacePlane>> host_planes = solid_planes(host);
    if (!host_planes) return std::nullopt;
    const std::optional<std::vector<std::vector<FacePlane>>> cutter_planes = enlarged_cutter_planes(cutters);
    if (!cutter_planes) return std::nullopt;

    TriangleMesh r = host;
    for (std::size_t ci = 0; ci < cutters.size(); ++ci) {
        const Box3 cutter_box = box_of(cutters[ci].positions);
        const double margin = 1e-9 * max_ignore_nan(box_of(r.positions).largest_extent(), 1.0);
        SplitByBox split = split_by_box(r, cutter_box, margin);

        TriangleMesh pieces;
        for (TriangleMesh& t : split.near) {
            // What lies in front of a plane is outside the cutter; the rest goes on
            // to the next plane, and what survives them all is inside and dropped.
            for (const FacePlane& p : (*cutter_planes)[ci]) {
                const TriangleMesh outside = clip_mesh_by_plane(t, p.point, -p.normal, false);
                if (outside.triangle_count() > 0) append_checked(pieces, outside);
                t = clip_mesh_by_plane(t, p.point, p.normal, false);
                if (t.triangle_count() == 0) break;
            }
        }
        append_checked(pieces, split.far);
        r = std::move(pieces);
        if (r.triangle_count() == 0) break;
    }

    // The walls of each opening: the cutter's surface inside the host, turned
    // inside out so that it faces into the opening.
    const bool host_has_normals = host.normals.size() == host.positions.size();
    const double tc = convexity_tolerance(host);
    for (const TriangleMesh& cutter : cutters) {
        TriangleMesh w = cutter;
        for (const FacePlane& p : *host_planes) {
            w = clip_mesh_by_plane(w, p.point - p.normal * tc, p.normal, false);
            if (w.triangle_count() == 0) break;
        }
        if (w.triangle_count() == 0) continue;
        flip_mesh(w);
        // Keep the result's normals all present or all absent: walls of a cutter
        // without normals get their flat face normals when the host has normals.
        if (!host_has_normals)
            w.normals.clear();
        else if (w.normals.size() != w.positions.size())
            compute_vertex_normals(w);
        append_checked(r, w);
    }
    return r;
}

}  // namespace morvalden
