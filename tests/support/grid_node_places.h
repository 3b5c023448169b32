#pragma once
// Node places for the grids of points and normals, which evaluate only the
// nodes a face keeps and write each at its place: every node of an nu x nv
// grid but those of one random row, of one random column (where there are
// more than one) and about one in six others, numbered in a shuffled order,
// so that a grid's nodes are neither all present nor met in their order.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/random_nurbs.h"

namespace morvalden {

struct GridNodePlaces {
    std::vector<std::pair<std::size_t, std::size_t>> nodes;  // node k at (i, j): place k + 1
    std::vector<std::uint32_t> at;  // at[i * nv + j]: the node's place, 0 for none
};

inline GridNodePlaces shuffled_grid_nodes(RandomNurbs& random, std::size_t nu, std::size_t nv)
{
    GridNodePlaces out;
    const std::size_t skip_row = nv > 1 ? random.integer(0, nv - 1) : nv;
    const std::size_t skip_column = nu > 1 ? random.integer(0, nu - 1) : nu;
    for (std::size_t i = 0; i < nu; ++i) {
        for (std::size_t j = 0; j < nv; ++j) {
            if (j != skip_row && i != skip_column && random.integer(0, 5) != 0) out.nodes.emplace_back(i, j);
        }
    }
    for (std::size_t k = out.nodes.size(); k > 1; --k) std::swap(out.nodes[k - 1], out.nodes[random.integer(0, k - 1)]);
    out.at.assign(nu * nv, 0);
    for (std::size_t k = 0; k < out.nodes.size(); ++k)
        out.at[out.nodes[k].first * nv + out.nodes[k].second] = static_cast<std::uint32_t>(k + 1);
    return out;
}

}  // namespace morvalden
