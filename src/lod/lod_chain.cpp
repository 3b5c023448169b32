#include "lod/lod_chain.h"

#include "lod/simplifier.h"

namespace morvalden {

std::vector<LodLevel> build_lod_chain(const TriangleMesh& mesh, std::size_t level_count)
{
    Simplifier s = build_simplifier(mesh, {});
    std::vector<LodLevel> chain;
    chain.reserve(level_count);
    // Each target is a quarter of the previous target, not of what the
    // previous level reached.
    std::size_t target = s.live_count;
    for (std::size_t level = 0; level < level_count; ++level) {
        target /= 4;
        simplify_to(s, target == 0 ? 1 : target);
        chain.push_back({extract_indices(s), simplifier_error(s)});
    }
    return chain;
}

}  // namespace morvalden
