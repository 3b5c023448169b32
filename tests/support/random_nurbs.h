#pragma once
// Seeded random NURBS curves and surfaces for property tests and benchmarks:
// curves with control points anywhere in a cube (so they turn back on
// themselves), wavy sheets for surfaces, knots clamped or not with repeated
// interior knots up to the degree (kinks and creases), weights 1 or spread over
// a factor of 25. The numbers come from
// std::mt19937_64 through our own conversion, so every platform draws the same
// shapes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/bounds.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"

namespace morvalden {

class RandomNurbs {
public:
    explicit RandomNurbs(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Uniform in [lo, hi].
    std::uint64_t integer(std::uint64_t lo, std::uint64_t hi) { return lo + engine_() % (hi - lo + 1); }

    // count + degree + 1 knots: evenly spaced values moved by up to a fifth of
    // the spacing, one value in four repeated up to `degree` times (so never a
    // gap in the curve), with a domain [knots[degree], knots[count]] that is not
    // empty. Clamped knots start with degree + 1 zeros and end with degree + 1 ones.
    std::vector<double> knots(std::uint64_t degree, std::uint64_t count, bool clamped)
    {
        const std::size_t total = count + degree + 1;
        const std::size_t free = clamped ? total - 2 * (degree + 1) : total;
        const double spacing = 1.0 / static_cast<double>(free + 1);
        for (;;) {
            std::vector<double> k;
            if (clamped) k.assign(degree + 1, 0.0);
            const std::size_t end = k.size() + free;
            for (std::size_t slot = 1; k.size() < end; slot = k.size() + 1 - (clamped ? degree + 1 : 0)) {
                const double value = spacing * (static_cast<double>(slot) + uniform(-0.2, 0.2));
                const std::uint64_t repeat = degree >= 2 && integer(0, 3) == 0 ? integer(2, degree) : 1;
                for (std::uint64_t r = 0; r < repeat && k.size() < end; ++r) k.push_back(value);
            }
            if (clamped) k.insert(k.end(), degree + 1, 1.0);
            if (k[degree] < k[count]) return k;
        }
    }

    std::vector<Vec3> points(std::uint64_t count)
    {
        std::vector<Vec3> p(count);
        for (Vec3& v : p) v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        return p;
    }

    std::vector<double> weights(std::uint64_t count, bool rational)
    {
        std::vector<double> w(count, 1.0);
        if (rational) {
            for (double& x : w) x = uniform(0.2, 5.0);
        }
        return w;
    }

    NurbsCurve curve(std::uint64_t degree, bool clamped, bool rational)
    {
        const std::uint64_t count = degree + 1 + integer(0, 6);
        return nurbs_curve_new(degree, points(count), weights(count, rational), knots(degree, count, clamped));
    }

    // A wavy sheet over the square [0, 2] x [0, 2]: the control net is a grid
    // moved by up to a fifth of its spacing, so that x grows with u and y with
    // v, with heights in [-0.5, 0.5]. The sheet never folds over itself, so a
    // point on it has one parameter pair.
    NurbsSurface surface(std::uint64_t degree_u, std::uint64_t degree_v, bool clamped, bool rational)
    {
        const std::uint64_t count_u = degree_u + 1 + integer(0, 3);
        const std::uint64_t count_v = degree_v + 1 + integer(0, 3);
        const double su = 2.0 / static_cast<double>(count_u - 1), sv = 2.0 / static_cast<double>(count_v - 1);
        std::vector<Vec3> net;
        for (std::uint64_t i = 0; i < count_u; ++i) {
            for (std::uint64_t j = 0; j < count_v; ++j) {
                net.push_back({su * (static_cast<double>(i) + uniform(-0.2, 0.2)),
                               sv * (static_cast<double>(j) + uniform(-0.2, 0.2)), uniform(-0.5, 0.5)});
            }
        }
        return nurbs_surface_new(degree_u, degree_v, count_u, count_v, std::move(net), weights(count_u * count_v, rational),
                                 knots(degree_u, count_u, clamped), knots(degree_v, count_v, clamped));
    }

    // surface() clamped or not, rational or not, one time in six with its
    // first row collapsed to a pole (no derivative along v there), one in six
    // with its last column collapsed and one in six with a corner of zero
    // weight.
    NurbsSurface degenerate_surface(std::uint64_t degree_u, std::uint64_t degree_v)
    {
        const bool clamped = integer(0, 1) == 1, rational = integer(0, 1) == 1;
        NurbsSurface n = surface(degree_u, degree_v, clamped, rational);
        switch (integer(0, 5)) {
        case 0:
            for (std::uint64_t j = 0; j < n.count_v; ++j) n.control_points[j] = n.control_points[0];
            break;
        case 1:
            for (std::uint64_t i = 0; i < n.count_u; ++i) {
                n.control_points[i * n.count_v + n.count_v - 1] = n.control_points[n.count_v - 1];
            }
            break;
        case 2: n.weights[0] = 0.0; break;
        default: break;
        }
        return n;
    }

    // Places to probe a knot vector's domain at: every knot in it, three
    // inside spans, one past each end and NaN.
    std::vector<double> probe_parameters(const std::vector<double>& knots, std::uint64_t degree, std::uint64_t count)
    {
        std::vector<double> t(knots.begin() + static_cast<std::ptrdiff_t>(degree),
                              knots.begin() + static_cast<std::ptrdiff_t>(count) + 1);
        for (int i = 0; i < 3; ++i) t.push_back(uniform(knots[degree], knots[count]));
        t.push_back(knots[degree] - 0.5);
        t.push_back(knots[count] + 0.5);
        t.push_back(std::numeric_limits<double>::quiet_NaN());
        return t;
    }

private:
    std::mt19937_64 engine_;
};

// Diagonal of the box of `samples` + 1 evenly spaced points of the domain.
inline double sampled_size(const NurbsCurve& c, int samples = 256)
{
    const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
    Box3 box;
    for (int i = 0; i <= samples; ++i) box.add(evaluate_nurbs_curve(c, t0 + (t1 - t0) * i / samples));
    return box.diagonal();
}

inline double sampled_size(const NurbsSurface& s, int samples = 32)
{
    const double u0 = s.knots_u[s.degree_u], u1 = s.knots_u[s.count_u];
    const double v0 = s.knots_v[s.degree_v], v1 = s.knots_v[s.count_v];
    Box3 box;
    for (int i = 0; i <= samples; ++i) {
        for (int j = 0; j <= samples; ++j) {
            box.add(evaluate_nurbs_surface(s, u0 + (u1 - u0) * i / samples, v0 + (v1 - v0) * j / samples));
        }
    }
    return box.diagonal();
}

}  // namespace morvalden
