/*
 * Measures how large the geometry in a file is, as the longest side of one box around its defining
 * points. Curves that live in a surface's parameter space are marked first and left out, and the
 * remaining entities add their points by type. Parameter positions count from 0, so 0 is the first
 * value after the entity type. Counts come from the file, so loops over parameters are also
 * bounded by the length of the list.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/bounds.h"
#include "core/numeric.h"
#include "iges_reader/iges_file.h"
#include "iges_reader/iges_parameters.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Sums and products stop at the largest value instead of wrapping round to a small one.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) noexcept { return b > kMax - a ? kMax : a + b; }
std::uint64_t product(std::uint64_t a, std::uint64_t b) noexcept
{
    std::uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? kMax : p;
}

// A count that is missing, negative or not an integer is taken as 0.
std::uint64_t count_at(const IgesEntity& e, std::uint64_t k) noexcept
{
    const std::optional<std::int64_t> v = iges_integer_parameter(e, k);
    return v && *v >= 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// `points` triples from parameter `first`, as far as the list reaches.
void add_triples(Box3& box, const IgesEntity& e, std::uint64_t first, std::uint64_t points)
{
    const std::uint64_t end = std::min<std::uint64_t>(sum(first, product(points, 3)), e.parameters.size());
    for (std::uint64_t k = first; k + 2 < end; k += 3) {
        const std::optional<double> x = iges_real_parameter(e, k), y = iges_real_parameter(e, k + 1),
                                    z = iges_real_parameter(e, k + 2);
        // A triple that lacks a coordinate is left out whole, unlike the points read through
        // real_or_zero, where a missing coordinate counts as 0.
        if (x && y && z) box.add({*x, *y, *z});
    }
}

double real_or_zero(const IgesEntity& e, std::uint64_t k) noexcept { return iges_real_parameter(e, k).value_or(0.0); }

void add_entity(Box3& box, const IgesEntity& e)
{
    switch (e.entity_type) {
    case 100: {
        const double z = real_or_zero(e, 0), x = real_or_zero(e, 1), y = real_or_zero(e, 2);
        // The box takes in the full circle, whatever part the arc covers. Centre (2, 3) and start
        // point (5, 7) give radius 5 and a box from (-3, -2) to (7, 8).
        const double r = std::hypot(real_or_zero(e, 3) - x, real_or_zero(e, 4) - y);
        box.add({x - r, y - r, z});
        box.add({x + r, y + r, z});
        break;
    }
    case 106: {
        const std::uint64_t n = count_at(e, 1);
        // Parameter 0 tells the layout: 1 for pairs, 2 for triples, 3 for sextuples. With any
        // other value the last digit of the form decides, so form 11 is read as pairs. Pairs share
        // the z in parameter 2.
        const bool pairs = count_at(e, 0) == 1 || (count_at(e, 0) != 2 && count_at(e, 0) != 3 && e.form % 10 == 1);
        if (pairs) {
            const double z = real_or_zero(e, 2);
            for (std::uint64_t i = 0, k = 3; i < n && k + 1 < e.parameters.size(); ++i, k += 2)
                box.add({real_or_zero(e, k), real_or_zero(e, k + 1), z});
        } else {
            // Of a sextuple only the first three values are a point; the other three are stepped
            // over.
            const std::uint64_t stride = count_at(e, 0) == 3 ? 6 : 3;
            for (std::uint64_t i = 0, k = 2; i < n && k + 2 < e.parameters.size(); ++i, k += stride)
                box.add({real_or_zero(e, k), real_or_zero(e, k + 1), real_or_zero(e, k + 2)});
        }
        break;
    }
    case 110:
        box.add({real_or_zero(e, 0), real_or_zero(e, 1), real_or_zero(e, 2)});
        box.add({real_or_zero(e, 3), real_or_zero(e, 4), real_or_zero(e, 5)});
        break;
    case 126: {
        const std::uint64_t k = count_at(e, 0), m = count_at(e, 1);
        // Knots start at 6, then come the weights, then the points. With k = 3 and m = 3 there are
        // 8 knots from 6, 4 weights from 14 and 4 points in parameters 18 to 29.
        const std::uint64_t points = sum(k, 1);
        add_triples(box, e, sum(sum(6, sum(sum(k, m), 2)), points), points);
        break;
    }
    case 128: {
        const std::uint64_t k1 = count_at(e, 0), k2 = count_at(e, 1), m1 = count_at(e, 2), m2 = count_at(e, 3);
        // The same layout with both knot lists starting at 9. With all four counts 1 there are 8
        // knots from 9, 4 weights from 17 and 4 points in parameters 21 to 32.
        const std::uint64_t points = product(sum(k1, 1), sum(k2, 1));
        const std::uint64_t knots = sum(sum(sum(k1, m1), 2), sum(sum(k2, m2), 2));
        add_triples(box, e, sum(sum(9, knots), points), points);
        break;
    }
    default: break;
    }
}

// Entities drawn in a surface's parameter space: the parameter curves of
// curves on surfaces (142) and of boundaries (141), with the constituents of
// composites among them. Their (u, v) coordinates say nothing about size.
std::vector<bool> parameter_space_entities(const IgesFile& file)
{
    std::vector<bool> marked(file.entities.size(), false);
    std::vector<std::uint64_t> stack;
    const auto mark = [&](const IgesEntity& e, std::uint64_t k) {
        const std::optional<std::uint64_t> at = iges_pointer_parameter(file, e, k);
        // An entity is stacked only when first marked, so composites that refer to each other in a
        // circle still come to an end.
        if (at && !marked[static_cast<std::size_t>(*at)]) {
            marked[static_cast<std::size_t>(*at)] = true;
            stack.push_back(*at);
        }
    };
    for (const IgesEntity& e : file.entities) {
        if (e.entity_type == 142) mark(e, 2);
        if (e.entity_type != 141) continue;
        const std::uint64_t curves = count_at(e, 3);
        std::uint64_t k = 4;
        for (std::uint64_t c = 0; c < curves && k < e.parameters.size(); ++c) {
            // Each boundary curve is a group of three values, the third being the number of
            // parameter curves that follow. A group at 4 with two of them has pointers at 7 and 8,
            // and the next group starts at 9.
            const std::uint64_t l = count_at(e, sum(k, 2));
            const std::uint64_t end = std::min<std::uint64_t>(sum(sum(k, 3), l), e.parameters.size());
            for (std::uint64_t p = sum(k, 3); p < end; ++p) mark(e, p);
            k = sum(sum(k, 3), l);
        }
    }
    // Composites pass the mark on to their constituents, level by level; other entities on the
    // stack have nothing further to mark.
    while (!stack.empty()) {
        const IgesEntity& e = file.entities[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        if (e.entity_type != 102) continue;
        const std::uint64_t end = std::min<std::uint64_t>(sum(count_at(e, 0), 1), e.parameters.size());
        for (std::uint64_t k = 1; k < end; ++k) mark(e, k);
    }
    return marked;
}

}  // namespace

double iges_geometry_extent(const IgesFile& file)
{
    const std::vector<bool> skipped = parameter_space_entities(file);
    Box3 box;
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        if (!skipped[i]) add_entity(box, file.entities[i]);
    }
    const Vec3 sides = box.extent_or_zero();
    const double extent = std::max({sides.x, sides.y, sides.z});
    // An extent that is not finite counts as no geometry, so parse_iges_file falls back on the
    // Global section's maximum coordinate.
    return std::isfinite(extent) ? extent : 0.0;
}

}  // namespace morvalden
