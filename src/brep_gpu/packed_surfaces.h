#pragma once
// A node's packed faces as flat arrays of 32-bit values that a host uploads
// unchanged: one 144-byte record per face with the surface's analytic
// description, the trimming loops and their (u, v) points, sampled generating
// curves for the kinds shaped by a curve, and NURBS blocks. Positions are
// model coordinates rounded to f32; integers are unsigned 32-bit; everything
// is little-endian (the only byte order the libraries build for).
//
// Surface kind codes and what a record holds per kind:
//   0 Plane       frame origin and axes
//   1 Cylinder    frame; p0 radius
//   2 Cone        frame; p0 radius, p1 semi-angle
//   3 Sphere      frame; p0 radius
//   4 Torus       frame; p0 major, p1 minor radius
//   5 Revolution  origin: a point of the axis, axis Z: its direction; p0, p1 the
//                 angular-parameter range, p2, p3 the angle range; swap flag
//                 set when u is the profile parameter; curve A the profile,
//                 tabled by the surface's profile parameter
//   6 Extrusion   p0 .. p2 the direction; curve A the directrix
//   7 Nurbs       a NURBS block: degrees, counts, knots u, knots v, then
//                 w x, w y, w z, w per control point
//   8 Sum         origin: the offset; curves A (u) and B (v)
// Fields a kind does not list are 0.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/gpu_surface/gpu_face.h"

namespace morvalden {

static_assert(std::endian::native == std::endian::little, "packed surfaces are little-endian as stored");

enum class GpuSurfaceKind : std::uint32_t {
    Plane = 0,
    Cylinder = 1,
    Cone = 2,
    Sphere = 3,
    Torus = 4,
    Revolution = 5,
    Extrusion = 6,
    Nurbs = 7,
    Sum = 8,
};

struct PackedFace {
    std::uint32_t kind = 0;
    std::uint32_t reversed = 0;
    std::uint32_t swapped = 0;  // a Revolution whose u is the profile parameter
    std::uint32_t reserved = 0;
    float origin[4] = {};  // x, y, z, 0
    float axis_x[4] = {};
    float axis_y[4] = {};
    float axis_z[4] = {};
    float uv_bounds[4] = {};  // u_min, v_min, u_max, v_max
    float parameters[4] = {};
    std::uint32_t first_loop = 0;  // into `loops` (pairs)
    std::uint32_t loop_count = 0;
    std::uint32_t curve_a_first = 0;  // into `curves` (records of four floats)
    std::uint32_t curve_a_count = 0;
    std::uint32_t curve_b_first = 0;
    std::uint32_t curve_b_count = 0;
    std::uint32_t nurbs_first = 0;  // into `nurbs` (words)
    std::uint32_t nurbs_count = 0;

    friend bool operator==(const PackedFace&, const PackedFace&) = default;
};
static_assert(sizeof(PackedFace) == 144, "hosts read packed faces as 36 words");
static_assert(offsetof(PackedFace, origin) == 16 && offsetof(PackedFace, uv_bounds) == 80 &&
              offsetof(PackedFace, parameters) == 96 && offsetof(PackedFace, first_loop) == 112 &&
              offsetof(PackedFace, nurbs_count) == 140);

struct PackedSurfaces {
    std::vector<PackedFace> faces;
    std::vector<std::uint32_t> loops;  // pairs: first point in `uvs` (in points), point count
    std::vector<float> uvs;            // pairs: u, v
    std::vector<float> curves;         // records: x, y, z, parameter
    std::vector<float> nurbs;          // words

    friend bool operator==(const PackedSurfaces&, const PackedSurfaces&) = default;
};

// One record per face, in order. Loops of fewer than three points are left
// out of `loops` (an outer loop too). A curve table holds at most 1024
// records; a face tolerance that is not positive and finite leaves it at 49
// uniform samples. Throws InternalError only when an array would outgrow the
// 32-bit indices that the records hold.
PackedSurfaces pack_gpu_surfaces(std::span<const GpuFace> faces);

}  // namespace morvalden
