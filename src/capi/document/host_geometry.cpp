/*
 * Turns the model's double-precision meshes, polylines and Bezier segments into flat float arrays
 * with 32-bit counts. Each converter builds a new value and leaves its input alone. A count too
 * large for 32 bits ends the conversion with an error instead of being cut short.
 */
#include "capi/document/host_geometry.h"

#include <cstdint>
#include <limits>

#include "core/error.h"

namespace morvalden {
namespace {

void push_vec3(std::vector<float>& out, Vec3 v)
{
    out.push_back(static_cast<float>(v.x));
    out.push_back(static_cast<float>(v.y));
    out.push_back(static_cast<float>(v.z));
}

std::uint32_t host_count(std::size_t count)
{
    if (count > std::numeric_limits<std::uint32_t>::max()) fail("a count does not fit the host's 32-bit field");
    return static_cast<std::uint32_t>(count);
}

}  // namespace

HostMesh to_host_mesh(const TriangleMesh& mesh)
{
    const std::size_t n = mesh.positions.size();
    // Called only for its check: the vertex count must fit before anything is reserved or copied.
    host_count(n);
    HostMesh out;
    out.positions.reserve(n * 3);
    for (Vec3 p : mesh.positions) push_vec3(out.positions, p);
    // A list of any other length cannot be matched to the vertices, so it stays empty and the mesh
    // goes on without it. The same test guards uvs and colors.
    if (mesh.normals.size() == n) {
        out.normals.reserve(n * 3);
        for (Vec3 v : mesh.normals) push_vec3(out.normals, v);
    }
    if (mesh.uvs.size() == n) {
        out.uvs.reserve(n * 2);
        for (Vec2 uv : mesh.uvs) {
            out.uvs.push_back(static_cast<float>(uv.x));
            out.uvs.push_back(static_cast<float>(uv.y));
        }
    }
    if (mesh.colors.size() == n) {
        out.colors.reserve(n * 4);
        for (const Color4f& c : mesh.colors) out.colors.insert(out.colors.end(), {c.r, c.g, c.b, c.a});
    }
    // Integer division drops a trailing partial triangle: 8 indices give 8 / 3 * 3 = 6.
    const std::size_t complete = mesh.indices.size() / 3 * 3;
    host_count(complete);
    out.indices.assign(mesh.indices.begin(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(complete));
    // Runs on the kept indices only, so a bad index in the dropped tail goes unnoticed. With no
    // vertices, any complete triangle fails here.
    for (std::uint32_t i : out.indices) check_index(i, n, "mesh vertex");
    return out;
}

HostPolylines to_host_polylines(const PolylineList& lines)
{
    HostPolylines out;
    out.points.reserve(lines.points().size() * 3);
    for (const std::span<const Vec3> line : lines) {
        // Skipped before both pushes, so counts and points stay in step.
        if (line.size() < 2) continue;
        out.counts.push_back(host_count(line.size()));
        for (Vec3 p : line) push_vec3(out.points, p);
    }
    // Each polyline may fit on its own while their sum does not, so the total is checked too.
    host_count(out.points.size() / 3);
    host_count(out.counts.size());
    return out;
}

HostBeziers to_host_beziers(const BezierList& segments)
{
    host_count(segments.size());
    HostBeziers out;
    // Four control points of three floats make 12 per segment.
    out.points.reserve(segments.size() * 12);
    out.weights.reserve(segments.size() * 4);
    for (const CubicBezierSegment& s : segments) {
        push_vec3(out.points, s.p0);
        push_vec3(out.points, s.p1);
        push_vec3(out.points, s.p2);
        push_vec3(out.points, s.p3);
        out.weights.insert(out.weights.end(), {static_cast<float>(s.w0), static_cast<float>(s.w1),
                                               static_cast<float>(s.w2), static_cast<float>(s.w3)});
    }
    return out;
}

}  // namespace morvalden
