#pragma once
// Reads typed values from fuzzer bytes; past the end every read gives zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/vec.h"

namespace morvalden {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const noexcept { return pos_ >= size_; }

    std::uint8_t byte() noexcept { return pos_ < size_ ? data_[pos_++] : 0; }

    // A value below `bound` (0 when bound is 0).
    std::uint32_t below(std::uint32_t bound) noexcept
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return bound ? v % bound : 0;
    }

    // Mostly small exact values, sometimes raw bit patterns (NaN, huge, tiny).
    double number() noexcept
    {
        const std::uint8_t kind = byte();
        if (kind < 200) return static_cast<double>(static_cast<std::int8_t>(byte())) / 8.0;
        if (kind < 230) return static_cast<double>(static_cast<std::int16_t>((byte() << 8) | byte())) * 1e3;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    Vec3 point() noexcept { return {number(), number(), number()}; }

    std::vector<Vec3> points(std::size_t most)
    {
        std::vector<Vec3> out(below(static_cast<std::uint32_t>(most) + 1));
        for (Vec3& p : out) p = point();
        return out;
    }

    std::vector<double> numbers(std::size_t most)
    {
        std::vector<double> out(below(static_cast<std::uint32_t>(most) + 1));
        for (double& d : out) d = number();
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Runs f; an InternalError is the expected answer to broken data, anything
// else escapes and fails the run.
template <class F>
void guarded(F&& f)
{
    try {
        f();
    } catch (const InternalError&) {
    }
}

}  // namespace morvalden
