#pragma once
// The even-odd rule of point_in_polygon (parameter_space/near_planarity.h) for
// many points on a few horizontal rows, as when a parameter grid is tested
// against a face's loops. Where an edge crosses the row y = v depends on v
// only, so each row's crossings are computed once and sorted; a point then
// costs a binary search instead of a pass over every edge. The answers are
// those of point_in_polygon, bit for bit.

#include <cstddef>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

class EvenOddRows {
public:
    // Crossings of the closed polygon with each row; a polygon without points
    // contains nothing.
    EvenOddRows(std::span<const Vec2> polygon, std::span<const double> rows);

    // point_in_polygon(polygon, x, rows[row]).
    bool contains(std::size_t row, double x) const;

    // contains() for points asked in ascending x along each row, the rows in
    // any order (a grid column by column): each row keeps its place among the
    // crossings, and a point steps on from it past the few crossings since the
    // last point instead of searching the row. A point behind the last one
    // asked, or NaN, is searched for, so any order gives contains()'s answers.
    class Walk {
    public:
        explicit Walk(const EvenOddRows& rows) : rows_(rows), place_(rows.start_.begin(), rows.start_.end() - 1) {}
        bool contains(std::size_t row, double x);

    private:
        const EvenOddRows& rows_;
        std::vector<std::size_t> place_;  // per row, its crossings before here are not greater than the last x
    };

private:
    // The crossings for rows in ascending order without NaN.
    void by_walk(std::span<const Vec2> polygon, std::span<const double> rows);

    std::vector<std::size_t> start_;  // per row, into crossings_; one more entry at the end
    std::vector<double> crossings_;   // ascending within each row, NaN left out
};

}  // namespace morvalden
