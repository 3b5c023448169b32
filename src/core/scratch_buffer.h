#pragma once
// Scratch storage of `count` values for one call: inline up to N of them,
// else one heap block. Sizes can come from files unbounded, so the heap path
// stays; std::bad_alloc goes through to the host's boundary. The values start
// as default-initialised T (unassigned for plain numbers).

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace morvalden {

template <class T, std::size_t N>
class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t count)
        : count_(count), heap_(count > N ? std::make_unique_for_overwrite<T[]>(count) : nullptr)
    {
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    T* data() noexcept { return heap_ ? heap_.get() : inline_.data(); }
    std::size_t size() const noexcept { return count_; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    std::span<T> span() noexcept { return {data(), count_}; }

private:
    std::size_t count_;
    std::array<T, N> inline_;
    std::unique_ptr<T[]> heap_;
};

}  // namespace morvalden
