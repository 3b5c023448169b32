// Small meshes, point sets, rings and extrusion records, with NaN, infinite,
// huge and degenerate coordinates and huge counts, through the mesh solid
// builders the readers call: booleans, the hull, offsets, rotational
// extrusion and the two extrusion meshers.

#include <cstddef>
#include <cstdint>

#include "csg/convex_hull.h"
#include "csg/csg_boolean.h"
#include "csg/mesh_primitives.h"
#include "csg/polygon_mesh.h"
#include "extrusion/extrusion_mesher.h"
#include "extrusion/region_extrusion.h"
#include "extrusion/sliced_extrusion_mesher.h"
#include "fuzz_input.h"
#include "region2d/region2d.h"

using namespace morvalden;

namespace {

// The first byte of an input picks one of five builder paths, and the helpers shape the bytes
// after it into arguments: operands for booleans, rings for regions, cubic profiles for
// extrusions. They all draw from one FuzzInput, so adding or moving a read changes what an
// existing input means. Results are dropped, since the run only looks for crashes, hangs and
// exceptions other than InternalError. Repeat counts come from count, which gives 0 to 255 or a
// full 64-bit number, first byte highest.
std::uint64_t count(FuzzInput& in)
{
    // Mostly small, sometimes anything a 64-bit field of a file could hold.
    const std::uint8_t kind = in.byte();
    if (kind < 200) return in.byte();
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in.byte();
    return v;
}

TriangleMesh operand(FuzzInput& in)
{
    switch (in.byte() % 4) {
    case 0: {
        TriangleMesh m;
        m.positions = in.points(12);
        const std::uint32_t n = static_cast<std::uint32_t>(m.positions.size());
        const std::uint32_t triangles = in.below(24);
        // These indices stay in range and come in threes, at most 69. Without positions none may
        // be added, because below(0) returns 0 and that would name a position that does not exist.
        for (std::uint32_t t = 0; t < 3 * triangles && n > 0; ++t) m.indices.push_back(in.below(n));
        return m;
    }
    case 1:
        return mesh_box({in.point(), in.point(), in.point(), in.point()}, in.number(), in.number(), in.number());
    case 2:
        return mesh_sphere(in.point(), in.byte() % 12, in.number());
    default:
        return mesh_cylinder(frame_from_axis_placement(in.point(), in.point()), in.byte() % 16, in.number(), in.number());
    }
}

std::vector<Vec2> ring(FuzzInput& in, std::size_t most)
{
    std::vector<Vec2> out(in.below(static_cast<std::uint32_t>(most) + 1));
    for (Vec2& p : out) p = {in.number(), in.number()};
    return out;
}

// Nothing here closes, orients or untangles a ring, so the outer one may have fewer than three
// points and a hole may lie outside it.
Region2d region(FuzzInput& in)
{
    Region2d r;
    r.outer = ring(in, 24);
    const std::uint32_t holes = in.below(3);
    for (std::uint32_t h = 0; h < holes; ++h) r.holes.push_back(ring(in, 8));
    return r;
}

CubicProfile profile(FuzzInput& in, std::size_t most)
{
    CubicProfile out(in.below(static_cast<std::uint32_t>(most) + 1));
    for (CubicSegment& s : out) {
        if (in.byte() < 128) {
            s = straight_cubic_segment({in.number(), in.number(), 0}, {in.number(), in.number(), 0});
        } else {
            s = {{in.number(), in.number(), 0}, {in.number(), in.number(), 0}, {in.number(), in.number(), 0},
                 {in.number(), in.number(), 0}, in.number(), in.number(), in.number(), in.number()};
        }
    }
    // Most files chain their segments: join them so the loops mostly close.
    if (in.byte() < 200) {
        // Each end becomes the start of the next segment, and the last wraps round: with 3
        // segments, 0 joins 1, 1 joins 2 and 2 joins 0. Only p0 is overwritten, so a segment made
        // straight above may no longer be. An empty profile skips the loop and so never divides by
        // zero.
        for (std::size_t i = 0; i < out.size(); ++i) out[(i + 1) % out.size()].p0 = out[i].p3;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    guarded([&] {
        switch (in.byte() % 5) {
        case 0: {
            const TriangleMesh a = operand(in), b = operand(in);
            const auto op = static_cast<CsgOperation>(in.byte() % 3);
            csg_polygons_to_mesh(csg_boolean(mesh_to_csg_polygons(a), mesh_to_csg_polygons(b), op));
            break;
        }
        case 1:
            convex_hull(in.points(200));
            break;
        case 2: {
            const Region2d r = region(in);
            // A test byte of 0 hands over to count, which can reach 64-bit values; otherwise a
            // second byte gives 0 to 255.
            offset_region(r, OffsetJoin::from_words(in.byte() % 3, in.byte() == 0 ? count(in) : in.byte()), in.number());
            break;
        }
        case 3: {
            const Region2d r = region(in);
            rotate_extrude_region(r, count(in), in.number());
            break;
        }
        default: {
            ExtrusionSolid record;
            record.outer = profile(in, 8);
            const std::uint32_t holes = in.below(3);
            for (std::uint32_t h = 0; h < holes; ++h) record.holes.push_back(profile(in, 4));
            record.placement = {in.point(), in.point(), in.point(), in.point()};
            record.vector = in.point();
            // A quarter of the byte values choose a twisted record; the others leave scales and
            // twist at their defaults. Exhausted input reads 0 here, so it takes the twisted path
            // with both scales zero.
            const bool twisted = in.byte() < 64;
            if (twisted) {
                record.scale_x = in.number();
                record.scale_y = in.number();
                record.twist = in.number();
            }
            record.slices = count(in);
            record.cap_start = in.byte() & 1;
            record.cap_end = in.byte() & 1;
            // As the readers do: scaled and twisted records go to the sliced
            // mesher, plain ones to the smooth one.
            if (twisted) mesh_sliced_extrusion(record);
            else mesh_extrusion(record, static_cast<float>(in.byte()) / 255.0f);
            break;
        }
        }
    });
    return 0;
}
