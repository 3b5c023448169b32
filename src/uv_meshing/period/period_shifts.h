#pragma once
// Whole-period moves of (u, v) point lists in one coordinate m (0 u, 1 v).

#include <cstddef>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Moves every point by the same whole number of periods so that the points'
// mean coordinate m lies nearest the middle of the reference's extent in m.
// Nothing happens when either list is empty or the period is not usable.
void align_points_by_whole_periods(std::span<const Vec2> reference, std::span<Vec2> points, std::size_t m,
                                   double period);

// Makes coordinate m continuous along the list: each point after the first
// moves by whole periods next to its (already moved) predecessor.
void make_coordinate_continuous(std::span<Vec2> points, std::size_t m, double period) noexcept;

// A closed loop whose last point repeats its first, started again at point e:
// the repeated point is dropped, the list rotated left by e and the new first
// point repeated at the end. A second list (3-D points) may follow along; its
// last entry is dropped only when there is one. e is taken modulo the length.
template <class T>
void restart_closed_list(std::vector<T>& list, std::size_t e)
{
    if (!list.empty()) list.pop_back();
    if (list.empty()) return;
    e %= list.size();
    std::vector<T> rotated;
    rotated.reserve(list.size() + 1);
    rotated.insert(rotated.end(), list.begin() + static_cast<std::ptrdiff_t>(e), list.end());
    rotated.insert(rotated.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(e));
    rotated.push_back(rotated.front());
    list = std::move(rotated);
}

}  // namespace morvalden
