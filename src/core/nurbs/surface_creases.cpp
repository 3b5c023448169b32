#include "core/nurbs/surface_creases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/numeric.h"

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

}  // namespace morvalden
