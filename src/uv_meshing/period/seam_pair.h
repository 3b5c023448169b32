#pragma once
// The two loops of a face on a closed surface that each run once around the
// period (the two end circles of a cylinder side, the two rims of a torus
// ring), and how the second is entered so that the two can be joined into one
// band. Loops carry their first point again at the end when closed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct SeamPair {
    std::uint64_t direction = 0;  // m: 0 u, 1 v, the coordinate both loops wind in
    std::uint64_t first_loop = 0;
    std::uint64_t second_loop = 0;
    // Where the second loop is entered: point len - 1 - start when
    // second_runs_forwards is set, else point start.
    std::uint64_t start = 0;
    double period = 0.0;  // the larger of the two loops' end-to-end offsets in m
    double shift = 0.0;   // whole multiple of the period bringing the second loop next to the first's far end
    bool first_runs_backwards = false;
    bool second_runs_forwards = false;

    friend constexpr bool operator==(const SeamPair&, const SeamPair&) = default;
};

// Tries u, then v; the first direction in which exactly two loops wind once
// (their ends lie more than twice their largest step apart in m, about as far
// as the loop's extent, and meet in the other coordinate), with offsets equal
// within 1e-6 and means of the other coordinate apart by more than 1e-9 of the
// period, gives the pair. Empty loops are skipped but keep their index.
std::optional<SeamPair> find_seam_pair(std::span<const std::vector<Vec2>> loops);

}  // namespace morvalden
