#include "core/nurbs/grid_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh_quality.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr int kDeepest = 15;
constexpr std::size_t kMostValues = 2000;

enum class Along { u, v };

Vec3 point_at(const NurbsSurface& s, Along along, double t, double across)
{
    return along == Along::u ? evaluate_nurbs_surface(s, t, across) : evaluate_nurbs_surface(s, across, t);
}

void refine(const NurbsSurface& s, Along along, std::span<const double> across, int depth, std::vector<double>& out,
            double a, double b, double edge_limit, double tolerance)
{
    if (depth > kDeepest || out.size() >= kMostValues) return;
    const double m = (a + b) * 0.5;
    bool split = false;
    for (double c : across) {
        const Vec3 pa = point_at(s, along, a, c);
        const Vec3 pb = point_at(s, along, b, c);
        const Vec3 pm = point_at(s, along, m, c);
        if (length(pb - pa) > edge_limit || length(pm - (pa + pb) * 0.5) > tolerance) {
            split = true;
            break;
        }
    }
    if (!split) return;
    refine(s, along, across, depth + 1, out, a, m, edge_limit, tolerance);
    out.push_back(m);
    refine(s, along, across, depth + 1, out, m, b, edge_limit, tolerance);
}

double knot_at(const std::vector<double>& knots, std::uint64_t index, const char* what)
{
    check_index(index, knots.size(), what);
    return knots[static_cast<std::size_t>(index)];
}

std::array<double, 7> seven_samples(double start, double end)
{
    std::array<double, 7> out{};
    for (int k = 0; k <= 6; ++k) out[k] = start + k * (end - start) / 6;
    return out;
}

std::vector<double> start_list(const std::vector<double>& interior, double start, double end)
{
    const double lo = std::min(start, end);
    const double hi = std::max(start, end);
    std::vector<double> out;
    for (double k : interior) {
        if (k > lo && k < hi) out.push_back(k);
    }
    out.push_back(lo);
    out.push_back(hi);
    std::sort(out.begin(), out.end(), total_order_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<double> refined_list(const NurbsSurface& s, Along along, const std::vector<double>& starts,
                                 std::span<const double> across, double edge_limit, double tolerance)
{
    std::vector<double> out{starts.front()};
    for (std::size_t i = 1; i < starts.size(); ++i) {
        refine(s, along, across, 0, out, starts[i - 1], starts[i], edge_limit, tolerance);
        out.push_back(starts[i]);
    }
    return out;
}

}  // namespace

void refine_nurbs_isoparameters_u(const NurbsSurface& s, std::span<const double> v_samples, int depth,
                                  std::vector<double>& out, double a, double b, double edge_limit, double tolerance)
{
    refine(s, Along::u, v_samples, depth, out, a, b, edge_limit, tolerance);
}

void refine_nurbs_isoparameters_v(const NurbsSurface& s, std::span<const double> u_samples, int depth,
                                  std::vector<double>& out, double a, double b, double edge_limit, double tolerance)
{
    refine(s, Along::v, u_samples, depth, out, a, b, edge_limit, tolerance);
}

std::pair<std::vector<double>, std::vector<double>> nurbs_surface_grid_parameters(const NurbsSurface& s, float quality)
{
    const double u_start = knot_at(s.knots_u, s.degree_u, "grid parameters: u knots");
    const double u_end = knot_at(s.knots_u, s.count_u, "grid parameters: u knots");
    const double v_start = knot_at(s.knots_v, s.degree_v, "grid parameters: v knots");
    const double v_end = knot_at(s.knots_v, s.count_v, "grid parameters: v knots");
    const std::array<double, 7> su = seven_samples(u_start, u_end);
    const std::array<double, 7> sv = seven_samples(v_start, v_end);

    Box3 box;
    for (double u : su) {
        for (double v : sv) box.add(evaluate_nurbs_surface(s, u, v));
    }
    const double size = std::fmax(box.largest_extent(), 1e-9);
    const double tolerance = std::fmax(chord_tolerance_from_quality(quality, size), 1e-9);
    return nurbs_surface_grid_parameters_within(s, tolerance, max_edge_length_from_quality(0.3f, size));
}

std::pair<std::vector<double>, std::vector<double>> nurbs_surface_grid_parameters_within(const NurbsSurface& s,
                                                                                         double tolerance,
                                                                                         double edge_limit)
{
    const double u_start = knot_at(s.knots_u, s.degree_u, "grid parameters: u knots");
    const double u_end = knot_at(s.knots_u, s.count_u, "grid parameters: u knots");
    const double v_start = knot_at(s.knots_v, s.degree_v, "grid parameters: v knots");
    const double v_end = knot_at(s.knots_v, s.count_v, "grid parameters: v knots");
    const auto [interior_u, interior_v] = nurbs_surface_interior_knots(s);
    const std::array<double, 7> su = seven_samples(u_start, u_end);
    const std::array<double, 7> sv = seven_samples(v_start, v_end);
    if (!(edge_limit > 0.0)) edge_limit = std::numeric_limits<double>::infinity();
    return {refined_list(s, Along::u, start_list(interior_u, u_start, u_end), sv, edge_limit, tolerance),
            refined_list(s, Along::v, start_list(interior_v, v_start, v_end), su, edge_limit, tolerance)};
}

std::vector<double> isocurve_parameters(std::span<const double> breakpoints, double lo, double hi)
{
    std::vector<double> out;
    for (double t : breakpoints) {
        if (lo < t && t < hi) out.push_back(t);
    }
    if (out.empty()) out = {lo + 0.25 * (hi - lo), lo + 0.5 * (hi - lo), lo + 0.75 * (hi - lo)};
    return out;
}

}  // namespace morvalden
