// Meshes come from files: every mesh operation must either work or throw
// InternalError, never read out of bounds, hang or crash.

#include <cstddef>
#include <cstdint>

#include "brep_model/clip/convex_cutters.h"
#include "brep_model/clip/plane_clip.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"
#include "core/mesh/triangle_mesh.h"
#include "fuzz_input.h"
#include "core/mesh/mesh_feature_edges.h"
#include "core/mesh/mesh_section_lines.h"

using namespace morvalden;

namespace {

// One input becomes a mesh, a tolerance, a point and a normal, and each mesh operation then runs
// on them in turn. read_mesh draws the length of each array separately, so normals, texture
// coordinates and colors may disagree in number with the positions. The cutter is read last from
// the same bytes, so it comes out empty once they have run out.
TriangleMesh read_mesh(FuzzInput& in)
{
    TriangleMesh mesh;
    mesh.positions = in.points(40);
    const std::uint8_t flags = in.byte();
    if (flags & 1) mesh.normals = in.points(40);
    if (flags & 2) {
        for (std::size_t i = in.below(41); i > 0; --i) mesh.uvs.push_back({in.number(), in.number()});
    }
    if (flags & 4) mesh.colors.resize(in.below(41), Color4f{static_cast<float>(in.number()), 1, 1, 1});
    const std::uint32_t vertex_bound = static_cast<std::uint32_t>(mesh.positions.size()) + (flags & 8 ? 3 : 0);
    // The bound itself can be drawn: with 4 positions the indices run from 0 to 4, or to 7 with
    // the flag, so one past the end turns up even without it. Their number, 0 to 120, need not
    // divide by three.
    for (std::size_t i = in.below(121); i > 0; --i) mesh.indices.push_back(in.below(vertex_bound + 1));
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const TriangleMesh mesh = read_mesh(in);
    const double tolerance = in.number();
    const Vec3 point = in.point(), normal = in.point();

    // Each call has its own guard, so an InternalError in one does not skip the rest. Those that
    // change a mesh work on a copy, which keeps the input equal for all.
    guarded([&] { TriangleMesh m = mesh; weld_mesh_positions(m, tolerance); });
    guarded([&] { TriangleMesh m = mesh; weld_mesh_with_attributes(m, tolerance); });
    guarded([&] { (void)mesh_volume(mesh); });
    guarded([&] { (void)mesh_feature_edges(mesh, 0.766); });
    guarded([&] { (void)mesh_section_lines(mesh); });
    guarded([&] { (void)count_unbalanced_edges(mesh); });
    guarded([&] { TriangleMesh m = mesh; compute_vertex_normals(m); orient_triangles_to_normals(m); });
    guarded([&] { TriangleMesh m = mesh; transform_mesh_in_place(m, Transform{in.point(), in.point(), in.point(), point}); });
    guarded([&] { TriangleMesh m = mesh; append_mesh(m, mesh); drop_degenerate_triangles(m); flip_mesh(m); });
    guarded([&] { (void)clip_mesh_by_plane(mesh, point, normal, true); });
    guarded([&] {
        const TriangleMesh cutter = read_mesh(in);
        (void)subtract_convex_cutter_from_mesh(mesh, std::span<const TriangleMesh>(&cutter, 1));
    });
    return 0;
}
