#pragma once
// A trim loop source that hands out canned samples, for tests of the loop
// sampler and the face boundary builder without a B-rep: each sampling call
// takes the next entry of `responses` (the last one repeats), leaves the last
// (u, v) it returned in the start value, and is counted and recorded.

#include <cstdint>
#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "core/vec.h"

namespace morvalden::test {

class FakeTrimLoopSource final : public TrimLoopSource {
public:
    FakeTrimLoopSource() = default;
    explicit FakeTrimLoopSource(std::vector<TrimSample> samples, std::optional<std::uint64_t> key = std::nullopt)
        : responses{std::move(samples)}, key(key)
    {
    }

    std::vector<TrimSample> sample_trim(std::optional<Vec2>& previous_end, double tolerance) const override
    {
        ++sample_calls;
        return respond(previous_end, tolerance);
    }
    std::optional<std::uint64_t> edge_id() const override { return key; }
    double edge_tolerance() const override { return tolerance_of_edge; }
    bool trim_flag() const override { return flag; }
    std::vector<TrimSample> sample_trim_fine(std::optional<Vec2>& previous_end, double tolerance) const override
    {
        ++fine_calls;
        if (fine) {
            starts_seen.push_back(previous_end);
            tolerances_seen.push_back(tolerance);
            if (!fine->empty()) previous_end = fine->back().uv;
            return *fine;
        }
        return respond(previous_end, tolerance);
    }
    bool chord_leaves_surfaces(Vec3, Vec3, double) const override { return strays; }
    bool is_straight() const override { return straight; }

    std::vector<std::vector<TrimSample>> responses;
    std::optional<std::uint64_t> key;
    std::optional<std::vector<TrimSample>> fine;  // what the fine sampling returns, when set
    double tolerance_of_edge = 0.0;
    bool flag = false;
    bool straight = false;
    bool strays = false;

    mutable int sample_calls = 0;
    mutable int fine_calls = 0;
    mutable std::vector<std::optional<Vec2>> starts_seen;
    mutable std::vector<double> tolerances_seen;

private:
    std::vector<TrimSample> respond(std::optional<Vec2>& previous_end, double tolerance) const
    {
        starts_seen.push_back(previous_end);
        tolerances_seen.push_back(tolerance);
        if (responses.empty()) return {};
        const std::size_t i = next_ < responses.size() ? next_ : responses.size() - 1;
        ++next_;
        if (!responses[i].empty()) previous_end = responses[i].back().uv;
        return responses[i];
    }

    mutable std::size_t next_ = 0;
};

}  // namespace morvalden::test
