#include "uv_meshing/grid/parameter_refinement.h"

#include <cmath>

namespace morvalden {
namespace {

constexpr double kCosSevenAndAHalfDegrees = 0.9914448613738104;

struct ProbePoints {
    Vec3 start;
    Vec3 middle;
    Vec3 end;
};

Vec3 evaluate(const UvSurface& surface, ParameterDirection direction, double t, double probe)
{
    return direction == ParameterDirection::u ? surface.point(t, probe) : surface.point(probe, t);
}

double deviation(const ProbePoints& p) noexcept { return length(p.middle - (p.start + p.end) * 0.5); }

// Halves that turn by more than a quarter radian: the interval's own turn is
// about twice that, over the half radian a segment may turn.
constexpr double kCosQuarterRadian = 0.9689124217106447;

bool turns_too_much(const ProbePoints& p, double tolerance) noexcept
{
    const Vec3 first = p.middle - p.start;
    const Vec3 second = p.end - p.middle;
    const double a = length(first);
    const double b = length(second);
    if (a > tolerance && b > tolerance && a * b * kCosSevenAndAHalfDegrees > dot(first, second)) return true;
    // A surface curved more tightly than the chord tolerance would stay flat
    // under the tests above: a thin cylinder would mesh as a prism of two or
    // four sides, and a whole turn of it as one interval whose ends coincide.
    // Halves shorter than a hundredth of the tolerance are left alone: along a
    // collapsed side the points are rounding noise, which turns every way.
    const double shortest = 0.01 * tolerance;
    return a > shortest && b > shortest && a * b * kCosQuarterRadian > dot(first, second);
}

bool must_split(RefinementCriterion criterion, const std::vector<ProbePoints>& points, double t0, double t1,
                double limit, double tolerance)
{
    if (points.empty()) return false;
    if (criterion == RefinementCriterion::period_deviation && std::fabs(t1 - t0) > limit) return true;
    const bool chord = criterion == RefinementCriterion::chord_deviation_turn ||
                       criterion == RefinementCriterion::chord_deviation;
    for (const ProbePoints& p : points) {
        if (chord && length(p.end - p.start) > limit) return true;
        if (deviation(p) > tolerance) return true;
    }
    if (criterion != RefinementCriterion::chord_deviation_turn) return false;
    for (const ProbePoints& p : points) {
        if (turns_too_much(p, tolerance)) return true;
    }
    return false;
}

}  // namespace

std::vector<double> seven_probes(double c0, double c1)
{
    std::vector<double> out(7);
    for (int k = 0; k <= 6; ++k) out[static_cast<std::size_t>(k)] = c0 + (k * (c1 - c0)) / 6;
    return out;
}

void refine_parameter_interval(RefinementCriterion criterion, ParameterDirection direction,
                               std::span<const double> probes, const UvSurface& surface, unsigned depth,
                               std::vector<double>& out, double t0, double t1, double limit, double tolerance)
{
    if (depth > kMaxRefinementDepth || out.size() >= kRefinementBudget) return;
    const double m = (t0 + t1) * 0.5;
    std::vector<ProbePoints> points;
    points.reserve(probes.size());
    for (double p : probes) {
        points.push_back({evaluate(surface, direction, t0, p), evaluate(surface, direction, m, p),
                          evaluate(surface, direction, t1, p)});
    }
    if (!must_split(criterion, points, t0, t1, limit, tolerance)) return;
    // Depth is at most 16 levels, so the recursion is bounded whatever the surface.
    refine_parameter_interval(criterion, direction, probes, surface, depth + 1, out, t0, m, limit, tolerance);
    out.push_back(m);
    refine_parameter_interval(criterion, direction, probes, surface, depth + 1, out, m, t1, limit, tolerance);
}

}  // namespace morvalden
