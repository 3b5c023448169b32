// The vertex merge numbers positions by the grid cell their rounded key falls
// in, in order of first use: the same numbers as a plain ordered map over the
// keys, for clustered, scattered and awkward positions alike.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "core/bounds.h"
#include "core/grid_cells.h"
#include "core/mesh/mesh_vertex_merge.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

// The merge spelled out: one number per reliable cell key, a fresh one for
// every other position.
MergedVertices plain_merge(const std::vector<Vec3>& positions)
{
    const double extent = box_of(positions).largest_extent();
    const double product = extent * 1e-6;
    const double scale = 1.0 / (product > 1e-9 ? product : 1e-9);
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::uint32_t> numbers;
    MergedVertices out;
    for (const Vec3& p : positions) {
        const GridCell c = rounded_grid_cell(p, Vec3{}, scale);
        auto number = static_cast<std::uint32_t>(out.representative.size());
        if (scale > 0.0 && c.reliable) {
            const auto [at, fresh] = numbers.try_emplace({c.key.x, c.key.y, c.key.z}, number);
            number = at->second;
        }
        if (number == out.representative.size()) out.representative.push_back(p);
        out.of_position.push_back(number);
    }
    return out;
}

TEST(MergeCoincidentVertices, NumbersAsAPlainMapOverTheCellKeys)
{
    RandomNurbs random(11);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Vec3> positions;
        const std::size_t count = random.integer(0, 3000);
        const double size = trial % 3 == 0 ? 1e-12 : random.uniform(0.001, 1000);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t kind = random.integer(0, 9);
            if (kind < 3 && !positions.empty()) {
                // A copy of an earlier position, or one moved by about the cell size.
                Vec3 p = positions[random.integer(0, positions.size() - 1)];
                if (kind == 1) p.x += random.uniform(-2e-6, 2e-6) * size;
                positions.push_back(p);
            } else if (kind == 3) {
                // On a coarse lattice: many keys that differ in one component.
                const auto step = [&] { return std::floor(random.uniform(0, 4)) * size; };
                const double x = step(), y = step(), z = step();
                positions.push_back({x, y, z});
            } else {
                positions.push_back({random.uniform(-size, size), random.uniform(-size, size), random.uniform(-size, size)});
            }
        }
        // Awkward coordinates: saturating and not-a-number keys stay apart; an
        // infinite one leaves no grid at all.
        if (trial % 10 == 4) positions.push_back({nan, 0.0, 0.0});
        if (trial % 10 == 5) positions.push_back({1e300, -1e300, 0.0});
        if (trial % 10 == 6) positions.push_back({inf, 0.0, 0.0});
        if (trial % 10 == 7 && !positions.empty()) positions.push_back(positions.front());

        const MergedVertices got = merge_coincident_vertices(positions);
        const MergedVertices want = plain_merge(positions);
        ASSERT_EQ(got.of_position, want.of_position);
        ASSERT_EQ(got.representative.size(), want.representative.size());
        for (std::size_t i = 0; i < want.representative.size(); ++i)
            ASSERT_TRUE(same_bits(got.representative[i], want.representative[i])) << i;
    }
}

}  // namespace
}  // namespace morvalden
