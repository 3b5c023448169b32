/*
 * Sorts refused points by segment and answers whether a point was refused for one. Inserting turns
 * each segment key into a dense number, groups the call's refusals by it and appends their points
 * to one shared list as sorted runs. Each run links to the segment's earlier ones, and a look-up
 * follows that chain. Runs hold positions, not pointers, so they stay valid as the list grows.
 */
#include "brep_tessellation/face/refused_insertions.h"

#include <algorithm>

#include "core/error.h"

namespace morvalden {

void RefusedInsertions::insert(std::span<const RefusedInsertion> refused)
{
    // Each segment gets one run per call: refusals of one segment that come
    // apart (a loop running round the same cycle again and again) are put
    // together first, or every look-up would search one run per return.
    std::vector<std::uint32_t> numbers(refused.size());
    std::vector<std::uint8_t> started;
    bool together = true;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        numbers[i] = number_segment(refused[i].segment);
        if (started.size() <= numbers[i]) started.resize(first_run_.size(), 0);
        if (i > 0 && numbers[i] == numbers[i - 1]) continue;
        // Segments A A B A give numbers 0 0 1 0: the last starts 0 a second time, so the order
        // becomes 0 1 3 2.
        if (started[numbers[i]] != 0) together = false;
        started[numbers[i]] = 1;
    }
    std::vector<std::size_t> order(refused.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (!together) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
    }
    std::size_t start = 0;
    // Running one past the end closes the last run; an empty list adds none.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        if (i < order.size() && numbers[order[i]] == numbers[order[start]]) continue;
        const std::size_t first = points_.size();
        for (std::size_t r = start; r < i; ++r) points_.push_back(refused[order[r]].point);
        add_run(numbers[order[start]], first);
        start = i;
    }
}

std::uint32_t RefusedInsertions::number_segment(const SegmentKey& segment)
{
    if (first_run_.size() >= kNoSegment) fail("refused insertions: too many segments");
    const std::uint32_t number = segments_.insert(segment, static_cast<std::uint32_t>(first_run_.size()));
    // Getting back the number offered means the segment is new.
    if (number == first_run_.size()) first_run_.push_back(kNoRun);
    check_index(number, first_run_.size(), "refused insertions: segment number");
    return number;
}

void RefusedInsertions::add_run(std::uint32_t number, std::size_t first)
{
    const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(begin, points_.end())) std::sort(begin, points_.end());
    if (runs_.size() >= kNoRun) fail("refused insertions: too many runs");
    // The new run goes to the head of the chain, so the old head must be read before it is
    // overwritten.
    runs_.push_back({first, points_.size(), first_run_[number]});
    first_run_[number] = static_cast<std::uint32_t>(runs_.size() - 1);
}

bool RefusedInsertions::contains(std::uint32_t segment, const PointKey& point) const noexcept
{
    // Also catches kNoSegment, which number_segment never hands out.
    if (segment >= first_run_.size()) return false;
    for (std::uint32_t r = first_run_[segment]; r != kNoRun; r = runs_[r].next) {
        const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(runs_[r].first);
        const auto end = points_.begin() + static_cast<std::ptrdiff_t>(runs_[r].last);
        if (std::binary_search(begin, end, point)) return true;
    }
    return false;
}

}  // namespace morvalden
