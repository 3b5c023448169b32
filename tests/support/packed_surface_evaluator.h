/*
 * Evaluates a packed face by its index, with no state beyond a reference to the buffers. point()
 * switches on the face's kind: simple kinds are closed formulas over the face's frame and four
 * parameters, swept kinds read sampled curves through curve() and interpolate(), and the NURBS
 * kind goes to nurbs_point(), which unpacks a run of floats and calls basis() once per direction.
 * loops() and curve_parameters() hand out the trimming loops and the sampling parameters, so a
 * test can choose where to compare.
 */
#pragma once
// A CPU reader of packed surface buffers, written as a shader would be, from
// the flat arrays alone: it re-evaluates a packed face at (u, v), so tests can
// compare a packed face with the surface it came from, and walks its loops.
// Arithmetic is in doubles, so that what differs from the core surface is what
// the packing lost (32-bit rounding, curve tables), not the reader's own
// rounding.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_gpu/packed_surfaces.h"
#include "core/vec.h"

namespace morvalden::test {

class PackedSurfaceReader {
public:
    // Keeps a reference, not a copy, so the packed buffers must outlive the reader.
    explicit PackedSurfaceReader(const PackedSurfaces& packed) : p_(packed) {}

    // The loops of face f as (u, v) lists.
    std::vector<std::vector<Vec2>> loops(std::size_t f) const
    {
        const PackedFace& face = p_.faces.at(f);
        std::vector<std::vector<Vec2>> out;
        for (std::uint32_t l = face.first_loop; l < face.first_loop + face.loop_count; ++l) {
            // Each loop is a pair (first point, point count), counted in points, not floats. With
            // loops {0, 4, 4, 3}, loop 1 starts at point 4 and reads uvs[8] to uvs[13].
            const std::uint32_t first = p_.loops.at(2 * l), count = p_.loops.at(2 * l + 1);
            std::vector<Vec2>& loop = out.emplace_back();
            for (std::uint32_t i = first; i < first + count; ++i) loop.push_back({p_.uvs.at(2 * i), p_.uvs.at(2 * i + 1)});
        }
        return out;
    }

    // The parameters at which curve A (which = 0) or B (1) of face f was sampled.
    std::vector<double> curve_parameters(std::size_t f, int which) const
    {
        std::vector<double> out;
        for (const Record& r : curve(p_.faces.at(f), which)) out.push_back(r.t);
        return out;
    }

    Vec3 point(std::size_t f, double u, double v) const
    {
        const PackedFace& face = p_.faces.at(f);
        const Vec3 o = vec(face.origin), x = vec(face.axis_x), y = vec(face.axis_y), z = vec(face.axis_z);
        const double q[4] = {face.parameters[0], face.parameters[1], face.parameters[2], face.parameters[3]};
        const auto radial = [&](double a) { return std::cos(a) * x + std::sin(a) * y; };
        switch (static_cast<GpuSurfaceKind>(face.kind)) {
        case GpuSurfaceKind::Plane: return o + u * x + v * y;
        case GpuSurfaceKind::Cylinder: return o + q[0] * radial(u) + v * z;
        // v runs along the axis, not along the slant: with q[0] = 2, q[1] = pi/4 and v = 3 the
        // radius is 5.
        case GpuSurfaceKind::Cone: return o + (q[0] + v * std::tan(q[1])) * radial(u) + v * z;
        case GpuSurfaceKind::Sphere: return o + q[0] * (std::cos(v) * radial(u) + std::sin(v) * z);
        case GpuSurfaceKind::Torus: return o + (q[0] + q[1] * std::cos(v)) * radial(u) + q[1] * std::sin(v) * z;
        case GpuSurfaceKind::Revolution: {
            const double a = face.swapped ? v : u, s = face.swapped ? u : v;
            // Maps the angular parameter from [q[0], q[1]] onto the angles [q[2], q[3]]: for {0,
            // 1, 0, pi}, a = 0.25 gives pi/4. An empty range gives q[2] instead of dividing by
            // zero.
            const double f_a = q[1] - q[0] != 0.0 ? (a - q[0]) / (q[1] - q[0]) : 0.0;
            const double theta = q[2] + (q[3] - q[2]) * f_a;
            const Vec3 profile = interpolate(curve(face, 0), s);
            const Vec3 offset = profile - o;
            // Splits the offset into h along the axis and w across it, and turns only w. This
            // needs z to be of unit length.
            const double h = dot(offset, z);
            const Vec3 w = offset - h * z;
            return o + h * z + std::cos(theta) * w + std::sin(theta) * cross(z, w);
        }
        // No origin is added here, so the profile table holds absolute positions, unlike the two
        // tables of a Sum.
        case GpuSurfaceKind::Extrusion: return interpolate(curve(face, 0), u) + v * Vec3{q[0], q[1], q[2]};
        case GpuSurfaceKind::Sum: return o + interpolate(curve(face, 0), u) + interpolate(curve(face, 1), v);
        case GpuSurfaceKind::Nurbs: return nurbs_point(face, u, v);
        }
        return {};
    }

private:
    struct Record {
        Vec3 p;
        double t;
    };

    static Vec3 vec(const float (&a)[4]) { return {a[0], a[1], a[2]}; }

    std::vector<Record> curve(const PackedFace& face, int which) const
    {
        const std::uint32_t first = which == 0 ? face.curve_a_first : face.curve_b_first;
        const std::uint32_t count = which == 0 ? face.curve_a_count : face.curve_b_count;
        std::vector<Record> out;
        for (std::uint32_t i = first; i < first + count; ++i) {
            const float* r = &p_.curves.at(4 * i);
            out.push_back({{r[0], r[1], r[2]}, r[3]});
        }
        return out;
    }

    // Piecewise linear by parameter, as a shader reads a curve table.
    static Vec3 interpolate(const std::vector<Record>& table, double t)
    {
        if (table.empty()) return {};
        // Needs ascending parameters. Outside the table the nearest end point is returned. For
        // parameters 0, 1, 3 and t = 2 the loop stops at i = 2 with f = 0.5.
        if (t <= table.front().t) return table.front().p;
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (t <= table[i].t) {
                const Record& a = table[i - 1];
                const Record& b = table[i];
                const double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0.0;
                return a.p + f * (b.p - a.p);
            }
        }
        return table.back().p;
    }

    // De Boor's triangle on homogeneous points, per direction.
    static std::vector<double> basis(std::span<const double> knots, std::size_t degree, std::size_t count, double t,
                                     std::size_t& span)
    {
        t = std::clamp(t, knots[degree], knots[count]);
        // Ends on the last span that starts at or before t, but never beyond count - 1, so the end
        // of the domain uses the last span. For degree 2, count 4 and knots 0 0 0 0.5 1 1 1, both
        // t = 0.5 and t = 1 give span 3.
        span = degree;
        while (span + 1 < count && knots[span + 1] <= t) ++span;
        // Round j turns the j basis values of degree j - 1 into j + 1 values of degree j, in
        // place. For degree 1, knots 0 0 1 1 and t = 0.25 the result is {0.75, 0.25}.
        std::vector<double> n(degree + 1, 0.0), left(degree + 1), right(degree + 1);
        n[0] = 1.0;
        for (std::size_t j = 1; j <= degree; ++j) {
            left[j] = t - knots[span + 1 - j];
            right[j] = knots[span + j] - t;
            double saved = 0.0;
            for (std::size_t r = 0; r < j; ++r) {
                const double temp = n[r] / (right[r + 1] + left[j - r]);
                n[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            n[j] = saved;
        }
        return n;
    }

    Vec3 nurbs_point(const PackedFace& face, double u, double v) const
    {
        // The run holds both degrees, both counts, the u knots, the v knots, then four floats per
        // control point. A 2 x 2 net of degree 1 has 4 + 4 + 4 = 12 floats before its points.
        std::span<const float> w(p_.nurbs.data() + face.nurbs_first, face.nurbs_count);
        const auto du = static_cast<std::size_t>(w[0]), dv = static_cast<std::size_t>(w[1]);
        const auto nu = static_cast<std::size_t>(w[2]), nv = static_cast<std::size_t>(w[3]);
        std::vector<double> ku(w.begin() + 4, w.begin() + 4 + static_cast<std::ptrdiff_t>(nu + du + 1));
        std::vector<double> kv(w.begin() + 4 + static_cast<std::ptrdiff_t>(ku.size()),
                               w.begin() + 4 + static_cast<std::ptrdiff_t>(ku.size() + nv + dv + 1));
        const std::size_t points = 4 + ku.size() + kv.size();
        std::size_t su = 0, sv = 0;
        const std::vector<double> bu = basis(ku, du, nu, u, su), bv = basis(kv, dv, nv, v, sv);
        double x = 0, y = 0, z = 0, h = 0;
        for (std::size_t i = 0; i <= du; ++i) {
            for (std::size_t j = 0; j <= dv; ++j) {
                // v varies fastest in the net, so one step in u skips nv points. basis() never
                // returns a span below the degree, so the subtraction cannot wrap.
                const std::size_t k = points + 4 * ((su - du + i) * nv + (sv - dv + j));
                const double f = bu[i] * bv[j];
                x += f * w[k];
                y += f * w[k + 1];
                z += f * w[k + 2];
                h += f * w[k + 3];
            }
        }
        // The stored coordinates are already multiplied by their weights, so one division by the
        // summed weight is enough.
        return Vec3{x, y, z} / h;
    }

    const PackedSurfaces& p_;
};

}  // namespace morvalden::test
