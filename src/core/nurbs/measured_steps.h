#pragma once
// The values a search measured, in the order it measured them, for a later
// search that retraces its steps. A pattern search that starts again from the
// sample an earlier one started from mostly steps through the same parameters
// in the same order; the value kept for a parameter of the very same bits is
// the one a pure function of it gives again. The point measured there is
// kept beside it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/vec.h"

namespace morvalden {

class MeasuredSteps {
public:
    // Steps kept at most: two searches of 40 rounds of two steps each, and some.
    static constexpr std::size_t kCapacity = 192;

    void clear() noexcept { size_ = 0; }
    std::size_t size() const noexcept { return size_; }

    // A kept step; its fields have no initialisers, so that a fresh record
    // costs nothing to make.
    struct Step {
        std::uint64_t key;
        double value;
        bool at_least;   // value is only known to be no more than the value at t
        double x, y, z;  // the point, where the value is the one at t

        Vec3 point() const noexcept { return {x, y, z}; }
    };

    // Keeps the value (and the point) at t while there is room.
    void keep(double t, double value, Vec3 point = {}) noexcept
    {
        if (size_ < kCapacity) steps_[size_++] = {std::bit_cast<std::uint64_t>(t), value, false, point.x, point.y, point.z};
    }

    // Keeps a value that the value at t is known to reach at least, where t
    // was not measured.
    void keep_at_least(double t, double bound) noexcept
    {
        if (size_ < kCapacity) steps_[size_++] = {std::bit_cast<std::uint64_t>(t), bound, true, 0.0, 0.0, 0.0};
    }

    // One retracing search's walk over the kept steps: the first look-up may
    // match any kept step, each later one only the few steps after the last
    // match (a retrace skips the steps that it clamps onto its best point).
    class Replay {
    public:
        explicit Replay(const MeasuredSteps& steps) noexcept : steps_(steps) {}

        // The value kept for t's bits, or null (and null where only a bound is kept).
        const double* find(double t) noexcept
        {
            const Step* step = find_step(t);
            return step && !step->at_least ? &step->value : nullptr;
        }

        // The step kept for t's bits, or null.
        const Step* find_step(double t) noexcept
        {
            const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
            const std::size_t end = first_ ? steps_.size_ : std::min(steps_.size_, next_ + kWindow);
            first_ = false;
            for (std::size_t k = next_; k < end; ++k) {
                if (steps_.steps_[k].key == key) {
                    next_ = k + 1;
                    return &steps_.steps_[k];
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
    std::array<Step, kCapacity> steps_;
    std::size_t size_ = 0;
};

}  // namespace morvalden
