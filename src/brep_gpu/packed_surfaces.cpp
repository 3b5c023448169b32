/*
 * Flattens faces into shared arrays, so that a face's record finds its loops, curve samples and
 * NURBS words by a first position and a count. For each face the packing loop appends the trimming
 * loops, lets a visitor fill in the analytic fields, samples the generating curves and then adds
 * the NURBS block. A first position is the array's size just before the append, so reading and
 * appending must stay in that order. Sizes are checked before they are narrowed to 32 bits, and
 * the shared arrays again once they have grown.
 */
#include "brep_gpu/packed_surfaces.h"

#include <algorithm>
#include <utility>

#include "core/gpu_pack/curve_samples.h"
#include "core/index_room.h"
#include "core/numeric.h"
#include "core/nurbs/nurbs_packing.h"

namespace morvalden {
namespace {

// Every array position a record stores is a 32-bit value.
std::uint32_t array_index(std::size_t size, std::size_t unit, const char* what)
{
    // The division turns a count of scalars into a count of records: 12 curve floats at unit 4
    // give position 3. The check has to precede the cast, which would silently wrap a larger
    // count. Some callers drop the result and want only the check.
    check_index_room(size / unit, 0, what);
    return static_cast<std::uint32_t>(size / unit);
}

void put(float (&to)[4], Vec3 v, double w = 0.0) noexcept
{
    to[0] = static_cast<float>(v.x);
    to[1] = static_cast<float>(v.y);
    to[2] = static_cast<float>(v.z);
    to[3] = static_cast<float>(w);
}

void put_frame(PackedFace& record, const Frame& f) noexcept
{
    put(record.origin, f.origin);
    put(record.axis_x, f.x_axis);
    put(record.axis_y, f.y_axis);
    put(record.axis_z, f.z_axis);
}

void put_parameters(PackedFace& record, double p0, double p1 = 0.0, double p2 = 0.0, double p3 = 0.0) noexcept
{
    record.parameters[0] = static_cast<float>(p0);
    record.parameters[1] = static_cast<float>(p1);
    record.parameters[2] = static_cast<float>(p2);
    record.parameters[3] = static_cast<float>(p3);
}

// Writes only the fields that the surface kind uses and leaves the others as they were, so the
// record must arrive default-initialized for the unused ones to read as 0.
struct HeaderVisitor {
    PackedFace& record;

    void operator()(const Surface::Plane& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Plane);
        put_frame(record, s.frame);
    }
    void operator()(const Surface::Cylinder& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Cylinder);
        put_frame(record, s.frame);
        put_parameters(record, s.radius);
    }
    void operator()(const Surface::Cone& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Cone);
        put_frame(record, s.frame);
        put_parameters(record, s.radius, s.semi_angle);
    }
    void operator()(const Surface::Sphere& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Sphere);
        put_frame(record, s.frame);
        put_parameters(record, s.radius);
    }
    void operator()(const Surface::Torus& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Torus);
        put_frame(record, s.frame);
        put_parameters(record, s.major_radius, s.minor_radius);
    }
    void operator()(const Surface::Nurbs&) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Nurbs);
    }
    void operator()(const Surface::Revolution& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Revolution);
        record.swapped = s.swapped ? 1 : 0;
        put(record.origin, s.axis_origin);
        put(record.axis_z, s.axis_direction);
        put_parameters(record, s.angle_parameter_range[0], s.angle_parameter_range[1], s.angle_range[0],
                       s.angle_range[1]);
    }
    void operator()(const Surface::Extrusion& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Extrusion);
        // Origin and axes stay 0 here; the position of the surface comes from the sampled
        // directrix.
        put_parameters(record, s.direction.x, s.direction.y, s.direction.z);
    }
    void operator()(const Surface::Sum& s) const noexcept
    {
        record.kind = static_cast<std::uint32_t>(GpuSurfaceKind::Sum);
        put(record.origin, s.offset);
    }
};

void gpu_surface_header(PackedFace& record, const Surface& surface) noexcept
{
    // std::visit throws on a valueless variant, which would terminate the program inside this
    // noexcept function. Such a record keeps kind 0 with a zero frame.
    if (!surface.kind.valueless_by_exception()) std::visit(HeaderVisitor{record}, surface.kind);
}

// (lo, hi) ascending, each range first put in order; the whole of `whole`
// when the two do not overlap.
std::pair<double, double> range_within(double a0, double a1, double w0, double w1) noexcept
{
    const double wlo = min_first_on_nan(w0, w1), whi = max_first_on_nan(w0, w1);
    const double lo = max_first_on_nan(min_first_on_nan(a0, a1), wlo);
    const double hi = min_first_on_nan(max_first_on_nan(a0, a1), whi);
    // Bounds (5, 1) within (0, 3) give (1, 3). Bounds (4, 6) give lo 4 and hi 3, so the whole (0,
    // 3) is returned; ranges that only touch end there too, because the comparison is strict.
    if (lo < hi) return {lo, hi};
    return {wlo, whi};
}

// The profile of a revolution tabled by the surface's profile parameter s,
// which runs over curve_range while the profile runs over its own domain.
void sample_revolution_profile(std::vector<float>& out, const Surface::Revolution& r, const UvBounds& b,
                               double tolerance)
{
    const double c0 = r.curve_range[0], c1 = r.curve_range[1];
    const auto [lo, hi] = r.swapped ? range_within(b.u_min, b.u_max, c0, c1) : range_within(b.v_min, b.v_max, c0, c1);
    // A profile whose knots cannot hold its domain evaluates to its first control
    // point whatever the parameter (as the surface itself does).
    const std::pair<double, double> domain = try_curve_domain(r.profile).value_or(std::pair{0.0, 1.0});
    const double t0 = domain.first, t1 = domain.second;
    const auto point_at = [&](double s) {
        // Linear map from curve_range to the profile's domain: with (0, 10) onto (0, 1), s = 5
        // gives t = 0.5. A curve_range of zero length would divide by zero, so every s then maps
        // to the start of the domain.
        const double t = c1 == c0 ? t0 : t0 + (t1 - t0) * (s - c0) / (c1 - c0);
        return evaluate_curve_point(r.profile, t);
    };
    sample_parameter_range_for_gpu(out, point_at, lo, hi, tolerance);
}

struct CurveTables {
    std::vector<float> a;
    std::vector<float> b;
};

// Kinds without a generating curve return two empty tables, which the caller records as counts of
// 0. Only a Sum fills b, because its second curve runs over v.
CurveTables gpu_surface_curves(const GpuFace& face)
{
    CurveTables tables;
    const UvBounds& b = face.uv_bounds;
    if (const auto* r = face.surface.as<Surface::Revolution>()) {
        sample_revolution_profile(tables.a, *r, b, face.tolerance);
    } else if (const auto* e = face.surface.as<Surface::Extrusion>()) {
        sample_curve_for_gpu(tables.a, e->profile, b.u_min, b.u_max, face.tolerance);
    } else if (const auto* s = face.surface.as<Surface::Sum>()) {
        sample_curve_for_gpu(tables.a, s->first, b.u_min, b.u_max, face.tolerance);
        sample_curve_for_gpu(tables.b, s->second, b.v_min, b.v_max, face.tolerance);
    }
    return tables;
}

void append_loop(PackedSurfaces& out, const std::vector<Vec2>& loop)
{
    // Leaving before the first push keeps `loops` made of whole pairs.
    if (loop.size() < 3) return;
    // Taken before the points are appended: with 8 floats already in `uvs`, this loop starts at
    // point 4.
    out.loops.push_back(array_index(out.uvs.size(), 2, "packed uv points"));
    check_index_room(loop.size(), 0, "packed loop points");
    out.loops.push_back(static_cast<std::uint32_t>(loop.size()));
    for (const Vec2& p : loop) {
        out.uvs.push_back(static_cast<float>(p.x));
        out.uvs.push_back(static_cast<float>(p.y));
    }
    array_index(out.uvs.size(), 2, "packed uv points");
}

}  // namespace

PackedSurfaces pack_gpu_surfaces(std::span<const GpuFace> faces)
{
    PackedSurfaces out;
    out.faces.reserve(faces.size());
    for (const GpuFace& face : faces) {
        PackedFace record;
        record.first_loop = array_index(out.loops.size(), 2, "packed loops");
        append_loop(out, face.outer_loop);
        for (const std::vector<Vec2>& loop : face.inner_loops) append_loop(out, loop);
        // The difference counts only the loops that were really stored: an outer loop and two
        // holes, one of them with two points, give 2. When the outer loop is dropped, the first
        // pair belongs to a hole, so its place does not identify the outer loop.
        record.loop_count = array_index(out.loops.size(), 2, "packed loops") - record.first_loop;

        gpu_surface_header(record, face.surface);

        CurveTables tables = gpu_surface_curves(face);
        record.curve_a_first = array_index(out.curves.size(), 4, "packed curve records");
        record.curve_a_count = array_index(tables.a.size(), 4, "packed curve records");
        out.curves.insert(out.curves.end(), tables.a.begin(), tables.a.end());
        // Read after table A is in, so B starts right behind it: with `curves` empty and 8 floats
        // in A, A has first 0 and count 2, and B has first 2.
        record.curve_b_first = array_index(out.curves.size(), 4, "packed curve records");
        record.curve_b_count = array_index(tables.b.size(), 4, "packed curve records");
        out.curves.insert(out.curves.end(), tables.b.begin(), tables.b.end());
        array_index(out.curves.size(), 4, "packed curve records");

        // Set for every face; without a NURBS block it is merely the current end of the array, and
        // the count stays 0.
        record.nurbs_first = array_index(out.nurbs.size(), 1, "packed NURBS words");
        if (const auto* n = face.surface.as<Surface::Nurbs>()) {
            const std::vector<float> words = pack_nurbs_surface_f32(*n, Vec3{});
            record.nurbs_count = array_index(words.size(), 1, "packed NURBS words");
            out.nurbs.insert(out.nurbs.end(), words.begin(), words.end());
            array_index(out.nurbs.size(), 1, "packed NURBS words");
        }

        record.reversed = face.reversed ? 1 : 0;
        const UvBounds& b = face.uv_bounds;
        record.uv_bounds[0] = static_cast<float>(b.u_min);
        record.uv_bounds[1] = static_cast<float>(b.v_min);
        record.uv_bounds[2] = static_cast<float>(b.u_max);
        record.uv_bounds[3] = static_cast<float>(b.v_max);
        out.faces.push_back(record);
    }
    array_index(out.faces.size(), 1, "packed faces");
    return out;
}

}  // namespace morvalden
