// Clamping the end knots of a NURBS curve by knot insertion.
// Knot insertion: W. Boehm, "Inserting new knots into B-spline curves", 1980.

#include "core/nurbs/nurbs_clamp.h"

#include "core/nurbs/bezier_split.h"

#include <cmath>
#include <cstdint>

#include "core/nurbs/homogeneous.h"

namespace morvalden {
namespace {

constexpr double kKnotTolerance = 1e-12;

std::uint64_t multiplicity(const std::vector<double>& knots, double x) noexcept
{
    std::uint64_t count = 0;
    for (double k : knots) count += std::fabs(k - x) < kKnotTolerance ? 1 : 0;
    return count;
}

// Inserts x once into the homogeneous control polygon and the knot list; false
// when the lists do not allow it (the curve is then left as it was).
bool insert_knot(std::vector<Vec4>& points, std::vector<double>& knots, std::uint64_t p, double x)
{
    const std::uint64_t n = points.size();
    if (n == 0 || n - 1 < p || knots.size() <= n) return false;
    // Every blend below reads knots[i + p] with i up to n - 1.
    if (knots.size() < n + p) return false;
    std::uint64_t k = n - 1;
    if (!(x >= knots[n] - kKnotTolerance)) {
        while (k > p && knots[k] > x + kKnotTolerance) --k;
        if (knots[k] > x + kKnotTolerance) return false;
    }
    std::vector<Vec4> q(n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) {
        if (i + p <= k) {
            q[i] = points[i];
        } else if (i > k) {
            q[i] = points[i - 1];
        } else {
            const double gap = knots[i + p] - knots[i];
            const double a = gap > kKnotTolerance ? (x - knots[i]) / gap : 0.0;
            q[i] = (1.0 - a) * points[i - 1] + a * points[i];
        }
    }
    points = std::move(q);
    knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(k + 1), x);
    return true;
}

}  // namespace

std::optional<NurbsCurve> clamp_nurbs_curve(const NurbsCurve& c)
{
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    const std::uint64_t p = c.degree;
    const double start = c.knots[p], end = c.knots[c.control_points.size()];
    // An inverted or NaN domain comes from a broken file: such a curve is invalid.
    if (!(start <= end)) return std::nullopt;
    if (multiplicity(c.knots, start) >= p + 1 && multiplicity(c.knots, end) >= p + 1) return std::nullopt;

    std::vector<Vec4> points;
    points.reserve(c.control_points.size() + 2 * (p + 1));
    for (std::size_t i = 0; i < c.control_points.size(); ++i) points.push_back(homogeneous(c.control_points[i], c.weights[i]));
    std::vector<double> knots = c.knots;
    for (const double x : {start, end}) {
        for (std::uint64_t inserted = 0; inserted <= p && multiplicity(knots, x) <= p; ++inserted) {
            if (!insert_knot(points, knots, p, x)) return std::nullopt;
        }
    }

    std::uint64_t s = 0, e = 0;
    bool has_s = false, has_e = false;
    for (std::uint64_t i = 0; i < knots.size(); ++i) {
        if (std::fabs(knots[i] - start) < kKnotTolerance) {
            s = i;
            has_s = true;
        }
        if (!has_e && std::fabs(knots[i] - end) < kKnotTolerance) {
            e = i;
            has_e = true;
        }
    }
    if (!has_s || !has_e || s < p || e <= s || e > points.size() || e + p >= knots.size()) return std::nullopt;

    const std::span<const Vec4> kept = std::span<const Vec4>(points).subspan(s - p, e - (s - p));
    NurbsCurve out = nurbs_curve_new(p, dehomogenize_points(kept), extract_weights(kept),
                                     std::vector<double>(knots.begin() + static_cast<std::ptrdiff_t>(s - p),
                                                         knots.begin() + static_cast<std::ptrdiff_t>(e + p + 1)));
    if (!nurbs_curve_is_valid(out)) return std::nullopt;
    return out;
}

}  // namespace morvalden
