#include "uv_meshing/grid/parameter_density.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "core/scratch_buffer.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kMostDensifiedValues = std::uint64_t{1} << 20;

// A 128-bit product keeps the pick index exact for lists of any length.
__extension__ typedef unsigned __int128 Wide;

std::uint64_t even_pick(std::uint64_t i, std::uint64_t last, std::uint64_t steps) noexcept
{
    return static_cast<std::uint64_t>(static_cast<Wide>(i) * last / steps);
}

// nu x nv, or the largest value when the product overflows.
std::uint64_t grid_size(std::uint64_t nu, std::uint64_t nv) noexcept
{
    if (nu != 0 && nv > std::numeric_limits<std::uint64_t>::max() / nu) return std::numeric_limits<std::uint64_t>::max();
    return nu * nv;
}

std::uint64_t capped_count(std::uint64_t n, double s) noexcept
{
    const std::uint64_t count = saturating_cast<std::uint64_t>(static_cast<double>(n) * s);
    return count < 3 ? 2 : count;
}

bool ascending_without_nan(std::span<const double> run) noexcept
{
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] != run[i] || (i > 0 && total_order_less(run[i], run[i - 1]))) return false;
    }
    return true;
}

}  // namespace

std::vector<double> merge_uniform_parameters(std::span<const double> list, double a, double b)
{
    const std::size_t n = list.size();
    const std::size_t k = std::max<std::size_t>(n == 0 ? 0 : n - 1, 12);
    ScratchBuffer<double, 64> uniform(k - 1);
    for (std::size_t i = 1; i < k; ++i) uniform[i - 1] = (static_cast<double>(i) * (b - a)) / static_cast<double>(k) + a;
    const double gap = 1e-9 * std::fabs(b - a);
    std::vector<double> out;
    out.reserve(n + k - 1);
    const auto keep = [&](double t) {
        if (out.empty() || !(std::fabs(t - out.back()) <= gap)) out.push_back(t);
    };
    // A refined list and the division of a range come in order: merged, they
    // give what sorting gives, as values that sort alike are the same bits
    // once no NaN is among them (NaNs sort alike whatever their bits).
    if (ascending_without_nan(list) && ascending_without_nan(uniform.span())) {
        std::size_t i = 0, j = 0;
        while (i < n || j < k - 1) {
            const bool from_list = j == k - 1 || (i < n && !total_order_less(uniform[j], list[i]));
            keep(from_list ? list[i++] : uniform[j++]);
        }
        return out;
    }
    std::vector<double> all(list.begin(), list.end());
    all.insert(all.end(), uniform.data(), uniform.data() + (k - 1));
    std::sort(all.begin(), all.end(), total_order_less);
    for (double t : all) keep(t);
    return out;
}

GridParameters cap_uv_grid_size(std::span<const double> u, std::span<const double> v)
{
    const std::uint64_t nu = u.size();
    const std::uint64_t nv = v.size();
    const std::uint64_t product = grid_size(nu, nv);
    if (product <= kGridPointCap || nu < 2 || nv < 2) {
        return {std::vector<double>(u.begin(), u.end()), std::vector<double>(v.begin(), v.end())};
    }
    const double s = std::sqrt(static_cast<double>(kGridPointCap) / static_cast<double>(product));
    return {resample_parameter_list(u, capped_count(nu, s)), resample_parameter_list(v, capped_count(nv, s))};
}

std::vector<double> resample_parameter_list(std::span<const double> list, std::uint64_t count)
{
    const std::uint64_t n = list.size();
    if (count < 2 || count >= n) return {list.begin(), list.end()};
    std::vector<double> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const double t = list[even_pick(i, n - 1, count - 1)];
        if (out.empty() || !(t == out.back())) out.push_back(t);
    }
    return out;
}

std::vector<double> densify_parameter_list(std::span<const double> list, double a, double b)
{
    if (list.empty()) return {};
    const double step = std::fabs(b - a) / static_cast<double>(std::max<std::size_t>(list.size() - 1, 1));
    if (!(step > 0.0)) return {list.begin(), list.end()};
    std::vector<double> out;
    out.reserve(list.size());
    out.push_back(list[0]);
    std::uint64_t added = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const double p = list[i - 1];
        const double gap = list[i] - p;
        const double r = std::fabs(gap) / step;
        if (r >= 1.999999) {
            // A list reaching far outside [a, b] could ask for any number of
            // values; the budget keeps that from exhausting memory.
            const std::uint64_t q = std::min(saturating_round<std::uint64_t>(r), kMostDensifiedValues - added + 1);
            for (std::uint64_t j = 1; j < q; ++j) out.push_back((static_cast<double>(j) * gap) / static_cast<double>(q) + p);
            if (q >= 2) added += q - 1;
        }
        out.push_back(list[i]);
    }
    return out;
}

}  // namespace morvalden
