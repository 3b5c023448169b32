#pragma once
// The values a search measured, in the order it measured them, for a later
// search that retraces its steps. A pattern search that starts again from the
// sample an earlier one started from mostly steps through the same parameters
// in the same order; the value kept for a parameter of the very same bits is
// the one a pure function of it gives again.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace morvalden {

class MeasuredSteps {
public:
    // Steps kept at most: two searches of 40 rounds of two steps each, and some.
    static constexpr std::size_t kCapacity = 192;

    void clear() noexcept { size_ = 0; }
    std::size_t size() const noexcept { return size_; }

    // Keeps the value at t while there is room.
    void keep(double t, double value) noexcept
    {
        if (size_ < kCapacity) steps_[size_++] = {std::bit_cast<std::uint64_t>(t), value};
    }

    // One retracing search's walk over the kept steps: the first look-up may
    // match any kept step, each later one only the few steps after the last
    // match (a retrace skips the steps that it clamps onto its best point).
    class Replay {
    public:
        explicit Replay(const MeasuredSteps& steps) noexcept : steps_(steps) {}

        // The value kept for t's bits, or null.
        const double* find(double t) noexcept
        {
            const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
            const std::size_t end = first_ ? steps_.size_ : std::min(steps_.size_, next_ + kWindow);
            first_ = false;
            for (std::size_t k = next_; k < end; ++k) {
                if (steps_.steps_[k].key == key) {
                    next_ = k + 1;
                    return &steps_.steps_[k].value;
                }
            }
            return nullptr;
        }

    private:
        static constexpr std::size_t kWindow = 4;
        const MeasuredSteps& steps_;
        std::size_t next_ = 0;
        bool first_ = true;
    };

private:
    struct Step {
        std::uint64_t key;
        double value;
    };
    std::array<Step, kCapacity> steps_;
    std::size_t size_ = 0;
};

}  // namespace morvalden
