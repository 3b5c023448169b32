#pragma once
// From quality values to the two lengths meshers work with. Callers hold
// qualities in [0, 1] and scale them by the size of the model, so a part is
// meshed alike whatever its units.

namespace morvalden {

// size / (600 q^2 + 67), q clamped to [0, 1]: size / 67 at quality 0, size /
// 667 at quality 1. A NaN quality gives NaN (callers floor the result).
double chord_tolerance_from_quality(float quality, double size) noexcept;

// 0 (no limit) at quality <= 0, else size / (66 q^2 + 4). NaN stays NaN.
double max_edge_length_from_quality(float quality, double size) noexcept;

}  // namespace morvalden
