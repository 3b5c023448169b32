#include "brep_tessellation/face/refused_insertions.h"

#include <algorithm>

#include "core/error.h"

namespace morvalden {

void RefusedInsertions::insert(std::span<const RefusedInsertion> refused)
{
    std::size_t start = 0;
    for (std::size_t i = 1; i <= refused.size(); ++i) {
        if (i < refused.size() && refused[i].segment == refused[start].segment) continue;
        const std::size_t first = points_.size();
        for (std::size_t r = start; r < i; ++r) points_.push_back(refused[r].point);
        add_run(refused[start].segment, first);
        start = i;
    }
}

void RefusedInsertions::add_run(const SegmentKey& segment, std::size_t first)
{
    const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(begin, points_.end())) std::sort(begin, points_.end());
    if (runs_.size() >= kNoRun || first_run_.size() >= kNoSegment) fail("refused insertions: too many segments");
    const std::uint32_t number = segments_.insert(segment, static_cast<std::uint32_t>(first_run_.size()));
    if (number == first_run_.size()) first_run_.push_back(kNoRun);
    check_index(number, first_run_.size(), "refused insertions: segment number");
    runs_.push_back({first, points_.size(), first_run_[number]});
    first_run_[number] = static_cast<std::uint32_t>(runs_.size() - 1);
}

bool RefusedInsertions::contains(std::uint32_t segment, const PointKey& point) const noexcept
{
    if (segment >= first_run_.size()) return false;
    for (std::uint32_t r = first_run_[segment]; r != kNoRun; r = runs_[r].next) {
        const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(runs_[r].first);
        const auto end = points_.begin() + static_cast<std::ptrdiff_t>(runs_[r].last);
        if (std::binary_search(begin, end, point)) return true;
    }
    return false;
}

}  // namespace morvalden
