#pragma once
// The even-odd rule's test of one polygon edge against a horizontal row:
// whether the edge from prev to cur spans the row at height y, and the x at
// which it crosses it. Every in-polygon answer of the meshers (one point, a
// grid of rows, indexed loops) goes through these, so that all of them agree
// bit for bit on points near an edge.

#include "core/vec.h"

namespace morvalden {

inline bool edge_spans_row(Vec2 cur, Vec2 prev, double y) noexcept { return (cur.y > y) != (prev.y > y); }

inline double row_crossing(Vec2 cur, Vec2 prev, double y) noexcept
{
    return cur.x + (prev.x - cur.x) * ((y - cur.y) / (prev.y - cur.y));
}

}  // namespace morvalden
