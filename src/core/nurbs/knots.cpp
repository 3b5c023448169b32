#include "core/nurbs/knots.h"

#include <cmath>

namespace morvalden {

namespace {

double de_boor_alpha(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t, std::uint64_t r,
                     std::uint64_t j) noexcept
{
    const double a = knots[k - p + j];
    const double b = knots[k + j - r + 1];
    return std::fabs(b - a) > kNurbsZero ? (t - a) / (b - a) : 0.0;
}

}  // namespace

std::vector<double> expand_knot_multiplicities(std::span<const double> values, std::span<const std::uint64_t> multiplicities)
{
    const std::size_t count = values.size() < multiplicities.size() ? values.size() : multiplicities.size();
    std::vector<double> knots;
    for (std::size_t i = 0; i < count; ++i) knots.insert(knots.end(), multiplicities[i], values[i]);
    return knots;
}

std::uint64_t find_knot_span(std::uint64_t n, std::uint64_t p, std::span<const double> knots, double t) noexcept
{
    if (t >= knots[n + 1]) return n;
    if (t <= knots[p]) return p;
    std::uint64_t low = p, high = n + 1;
    std::uint64_t mid = (low + high) / 2;
    // With ordered knots the bracket [low, high) always holds t, so the width test
    // never ends the loop early; it only bounds the search over disordered knots.
    while ((t < knots[mid] || t >= knots[mid + 1]) && high - low > 1) {
        if (t < knots[mid]) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

void de_boor_in_place(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t) noexcept
{
    de_boor_levels(d, p, k, knots, t, 1, p);
}

void de_boor_levels(std::span<Vec4> d, std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                    std::uint64_t first, std::uint64_t last) noexcept
{
    for (std::uint64_t r = first; r <= last; ++r) {
        for (std::uint64_t j = p; j >= r; --j) {
            const double alpha = de_boor_alpha(p, k, knots, t, r, j);
            d[j] = alpha * d[j] + (1.0 - alpha) * d[j - 1];
        }
    }
}

void de_boor_alphas(std::uint64_t p, std::uint64_t k, std::span<const double> knots, double t,
                    std::span<double> alphas) noexcept
{
    std::size_t i = 0;
    for (std::uint64_t r = 1; r <= p; ++r) {
        for (std::uint64_t j = p; j >= r; --j) alphas[i++] = de_boor_alpha(p, k, knots, t, r, j);
    }
}

void de_boor_apply(std::span<Vec4> d, std::uint64_t p, std::span<const double> alphas) noexcept
{
    std::size_t i = 0;
    for (std::uint64_t r = 1; r <= p; ++r) {
        for (std::uint64_t j = p; j >= r; --j) {
            const double alpha = alphas[i++];
            d[j] = alpha * d[j] + (1.0 - alpha) * d[j - 1];
        }
    }
}

std::vector<double> interior_knots(std::span<const double> knots, std::uint64_t p, std::uint64_t n)
{
    std::vector<double> out;
    if (p >= knots.size() || n >= knots.size()) return out;
    const double lo = knots[p], hi = knots[n];
    const double e = std::fabs(hi - lo) * 1e-9;
    for (double k : knots) {
        if (!(lo + e < k && k < hi - e)) continue;
        if (out.empty() || std::fabs(k - out.back()) > e) out.push_back(k);
    }
    return out;
}

}  // namespace morvalden
