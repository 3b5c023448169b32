#include "core/nurbs/grid_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh_quality.h"
#include "core/numeric.h"
#include "core/nurbs/nurbs_row_cache.h"

namespace morvalden {
namespace {

constexpr int kDeepest = 15;
constexpr std::size_t kMostValues = 2000;

enum class Along { u, v };

// The halving of one list's intervals. An interval's end points are the ends
// or the midpoints of the intervals around it, so the points on them (one per
// sample across) are kept from the interval that made them and each surface
// point is evaluated once: the same values as evaluating every point afresh,
// as evaluation depends on its parameters alone. Points along u come through a
// row cache, as they share the few v samples across.
class Refiner {
public:
    Refiner(const NurbsSurface& s, Along along, std::span<const double> across, int first_depth, double edge_limit,
            double tolerance)
        : along_(along), across_(across), first_depth_(first_depth), edge_limit_(edge_limit),
          tolerance_(tolerance), cache_(s)
    {
    }

    // The interval [a, b] at `depth`; the points at a and b are kept in slots
    // a_slot and b_slot. Each depth keeps its midpoint in a slot of its own:
    // only the intervals along the current path of halvings hold points.
    void run(int depth, std::vector<double>& out, double a, double b, std::size_t a_slot, std::size_t b_slot)
    {
        if (depth > kDeepest || out.size() >= kMostValues) return;
        const double m = (a + b) * 0.5;
        // depth runs from first_depth_ up to kDeepest, one level a call.
        const std::size_t m_slot = kFirstMidpointSlot + static_cast<std::size_t>(std::int64_t{depth} - first_depth_);
        forget(m_slot);
        bool split = false;
        for (std::size_t c = 0; c < across_.size(); ++c) {
            const Vec3 pa = point(a_slot, c, a);
            const Vec3 pb = point(b_slot, c, b);
            const Vec3 pm = point(m_slot, c, m);
            if (length(pb - pa) > edge_limit_ || length(pm - (pa + pb) * 0.5) > tolerance_) {
                split = true;
                break;
            }
        }
        if (!split) return;
        run(depth + 1, out, a, m, a_slot, m_slot);
        out.push_back(m);
        // The left half reused the slots below this depth's; the midpoint's
        // points are still those of m.
        run(depth + 1, out, m, b, m_slot, b_slot);
    }

    // Slots 0 and 1 hold the ends of the top-level intervals by turns.
    static constexpr std::size_t kEndSlots = 2;

    void forget(std::size_t slot)
    {
        const std::size_t end = (slot + 1) * across_.size();
        if (known_.size() < end) {
            points_.resize(end);
            known_.resize(end, 0);
        }
        std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(slot * across_.size()), across_.size(), 0);
    }

private:
    static constexpr std::size_t kFirstMidpointSlot = kEndSlots;

    Vec3 point(std::size_t slot, std::size_t c, double t)
    {
        const std::size_t k = slot * across_.size() + c;
        if (!known_[k]) {
            points_[k] = along_ == Along::u ? cache_.point(t, across_[c]) : cache_.point(across_[c], t);
            known_[k] = 1;
        }
        return points_[k];
    }

    Along along_;
    std::span<const double> across_;
    int first_depth_;
    double edge_limit_;
    double tolerance_;
    std::vector<Vec3> points_;
    std::vector<std::uint8_t> known_;
    NurbsRowCache cache_;
};

void refine(const NurbsSurface& s, Along along, std::span<const double> across, int depth, std::vector<double>& out,
            double a, double b, double edge_limit, double tolerance)
{
    Refiner refiner(s, along, across, depth, edge_limit, tolerance);
    refiner.forget(0);
    refiner.forget(1);
    refiner.run(depth, out, a, b, 0, 1);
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
    Refiner refiner(s, along, across, 0, edge_limit, tolerance);
    refiner.forget(0);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // The end of one interval is the start of the next: its slot stays.
        const std::size_t a_slot = (i - 1) % Refiner::kEndSlots, b_slot = i % Refiner::kEndSlots;
        refiner.forget(b_slot);
        refiner.run(0, out, starts[i - 1], starts[i], a_slot, b_slot);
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
