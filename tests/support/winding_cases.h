#pragma once
// Corners and normals where a winding test by the normals could part from a
// plain one: points in general position, repeated, in a line, huge (their
// products overflow to NaN) and NaN; normals of every sign, zero and NaN; and
// points 6, 7, 8 whose normals' sum changes sign with the order it is taken
// in. The rest, up to 40, are random, drawn from the caller's engine.

#include <limits>
#include <random>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct WindingPoints {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
};

inline WindingPoints hard_winding_points(std::mt19937& rng)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    WindingPoints w;
    w.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1e300, 1e300, 0}, {nan, 0, 0}};
    w.normals = {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {nan, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    w.positions.insert(w.positions.end(), {{0.3, 0.1, 0.2}, {-0.5, 0.4, 0.9}, {0.2, -0.7, 0.1}});
    w.normals.insert(w.normals.end(), {{1e16, 0, 0}, {-1e16, 0, 0}, {-1, 0, 0}});
    while (w.positions.size() < 40) {
        w.positions.push_back({unit(rng), unit(rng), 0.1 * unit(rng)});
        w.normals.push_back({0.2 * unit(rng), 0.2 * unit(rng), unit(rng)});
    }
    return w;
}

}  // namespace morvalden
