/*
 * Fills the shared point buffer and the list of line ends together, so that each line starts where
 * the one before it ended.
 */
#include "document/scene/polyline_list.h"

namespace morvalden {

PolylineList::PolylineList(std::initializer_list<std::initializer_list<Vec3>> lines)
{
    std::size_t points = 0;
    for (const auto& line : lines) points += line.size();
    reserve(lines.size(), points);
    for (const auto& line : lines) push_back(std::span<const Vec3>(line.begin(), line.size()));
}

PolylineList::PolylineList(std::span<const std::vector<Vec3>> lines)
{
    std::size_t points = 0;
    for (const std::vector<Vec3>& line : lines) points += line.size();
    reserve(lines.size(), points);
    for (const std::vector<Vec3>& line : lines) push_back(line);
}

void PolylineList::reserve(std::size_t lines, std::size_t points)
{
    ends_.reserve(lines);
    points_.reserve(points);
}

void PolylineList::push_back(std::span<const Vec3> line)
{
    points_.insert(points_.end(), line.begin(), line.end());
    // The end is the running point total: lines of 2 and 3 points give ends 2 and 5. An empty line
    // repeats the previous end and reads back as an empty span.
    ends_.push_back(points_.size());
}

void PolylineList::push_segment(const Vec3& a, const Vec3& b)
{
    points_.push_back(a);
    points_.push_back(b);
    ends_.push_back(points_.size());
}

}  // namespace morvalden
