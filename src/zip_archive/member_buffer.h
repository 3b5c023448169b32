#pragma once
// The bytes of one member read from an archive. The storage is left
// uninitialised until the reader writes it, so a member of hundreds of
// megabytes is not zero-filled before being inflated, and a large buffer asks
// the system for huge pages, which spares one page fault per 4 KiB written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace morvalden {

class MemberContent {
public:
    MemberContent() = default;
    // Room for `capacity` bytes, none of them written yet. Throws std::bad_alloc.
    explicit MemberContent(std::size_t capacity);

    std::span<const std::uint8_t> bytes() const noexcept { return {data_.get(), size_}; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::vector<std::uint8_t> to_vector() const { return {data_.get(), data_.get() + size_}; }

    // The writer's side: the unwritten room after the content, and how much of
    // it was just written.
    std::uint8_t* end() noexcept { return data_.get() + size_; }
    void grow(std::size_t written) noexcept { size_ += written; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace morvalden
