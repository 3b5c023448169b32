#include "core/nurbs/surface_creases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/numeric.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

// Knot values inside the domain (more than 1e-9 of the span from both ends)
// that repeat at least `degree` times; neighbours within that margin of each
// other count as one value, as for the interior knots.
std::vector<double> repeated_knots(std::span<const double> knots, std::uint64_t degree, std::uint64_t count)
{
    std::vector<double> out;
    if (degree >= knots.size() || count >= knots.size()) return out;
    const double lo = knots[degree], hi = knots[count];
    const double e = std::fabs(hi - lo) * 1e-9;
    for (std::size_t i = 0; i < knots.size();) {
        std::size_t j = i + 1;
        while (j < knots.size() && std::fabs(knots[j] - knots[i]) <= e) ++j;
        const double k = knots[i];
        if (lo + e < k && k < hi - e && j - i >= degree) out.push_back(k);
        i = j;
    }
    return out;
}

// Whether knot i, with its neighbours within e of it, makes a value repeated
// at least p times (looking at most p places to either side).
bool crease_knot_at(std::span<const double> knots, std::uint64_t p, std::uint64_t i, double e) noexcept
{
    std::uint64_t first = i, last = i;
    while (first > 0 && i - first < p && std::fabs(knots[first - 1] - knots[i]) <= e) --first;
    while (last + 1 < knots.size() && last - i < p && std::fabs(knots[last + 1] - knots[i]) <= e) ++last;
    return last - first + 1 >= p;
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> surface_crease_lines(const Surface& s)
{
    std::pair<std::vector<double>, std::vector<double>> lines;
    if (const auto* n = s.as<Surface::Nurbs>()) {
        if (!nurbs_surface_is_valid(*n)) return {};
        lines = {repeated_knots(n->knots_u, n->degree_u, n->count_u), repeated_knots(n->knots_v, n->degree_v, n->count_v)};
    } else {
        lines = surface_breakpoints(s);
    }
    // Knots read from a file need not be ordered, and a reversed curve range
    // maps a profile's breakpoints in falling order.
    std::sort(lines.first.begin(), lines.first.end(), total_order_less);
    std::sort(lines.second.begin(), lines.second.end(), total_order_less);
    return lines;
}

bool knot_crease_between(std::span<const double> knots, std::uint64_t p, std::uint64_t n, double a, double b) noexcept
{
    // A single span (n = p) holds no knot between any two places; the span
    // search would find it twice.
    if (n == p) return false;
    const std::uint64_t ka = find_knot_span(n, p, knots, a), kb = find_knot_span(n, p, knots, b);
    if (ka == kb) return false;
    if (kb < ka || kb - ka > p) return true;
    const double e = std::fabs(knots[n + 1] - knots[p]) * 1e-9;
    // Knots ka + 1 .. kb lie in (a, b]; each with its neighbours within the
    // margin makes one value, repeated as often as they are.
    for (std::uint64_t i = ka + 1; i <= kb; ++i) {
        if (crease_knot_at(knots, p, i, e)) return true;
    }
    return false;
}

KnotCreaseMemo::KnotCreaseMemo(std::span<const double> knots, std::uint64_t p, std::uint64_t n) noexcept
    : knots_(knots), p_(p), n_(n)
{
}

bool KnotCreaseMemo::between_searched(double a, double b) noexcept
{
    // Both strictly inside the domain and inside the kept span: the span
    // search places both in that span, and knot_crease_between answers no
    // for two places of one span. NaN fails every comparison.
    const auto inside = [&](double t) { return lo_ < t && t < hi_ && span_lo_ <= t && t < span_hi_; };
    if (inside(a) && inside(b)) return false;
    if (!checked_) {
        // The callers' guarantee of knot_crease_between (n >= p, n + 2
        // knots) is what the span search needs; a list that breaks it, or
        // is not finite and in order, only ever takes the plain test.
        // Checked at the first question: a memo is made with every row cache.
        checked_ = true;
        searchable_ = !knots_.empty() && p_ <= n_ && n_ < knots_.size() - 1 && knots_finite_and_ordered(knots_);
        if (searchable_) {
            lo_ = knots_[p_];
            hi_ = knots_[n_ + 1];
            creaseless_ = n_ - p_ <= p_;
            const double e = std::fabs(hi_ - lo_) * 1e-9;
            for (std::uint64_t i = p_ + 1; creaseless_ && i <= n_; ++i) creaseless_ = !crease_knot_at(knots_, p_, i, e);
        }
    }
    // The span search is monotone over ordered knots, so a <= b finds kb >= ka,
    // at most n - p <= p spans on; the test then answers no unless a knot
    // between is a crease, and there is none (between asks it from now on).
    if (creaseless_ && a <= b) return false;
    if (searchable_ && lo_ < a && a < hi_) {
        const std::uint64_t k = find_knot_span(n_, p_, knots_, a);
        span_lo_ = knots_[k];
        span_hi_ = knots_[k + 1];
    }
    return knot_crease_between(knots_, p_, n_, a, b);
}

}  // namespace morvalden
