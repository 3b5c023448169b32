#pragma once
// A growable array of trivially copyable records in one malloc'd block.
//
// The arenas of the file readers hold hundreds of megabytes. std::vector grows
// by allocating a new block and copying, so for a moment the old and the new
// block are both resident: three times the data at the worst step. realloc of
// a large block moves its pages with mremap instead, so the peak stays at the
// data itself, and the number of allocations grows with the logarithm of the
// size. Indexing through at() throws InternalError instead of reading out of
// range; operator[] is unchecked for the hot loops that produced the index.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace morvalden {

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray& other) { append(other.data(), other.size()); }
    PodArray(PodArray&& other) noexcept { swap(other); }
    PodArray& operator=(PodArray other) noexcept
    {
        swap(other);
        return *this;
    }
    ~PodArray() { std::free(data_); }

    void swap(PodArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::span<T> span() noexcept { return {data_, size_}; }
    std::span<const T> span() const noexcept { return {data_, size_}; }

    const T& at(std::size_t i) const
    {
        check_index(i, size_, "pod array");
        return data_[i];
    }

    void push_back(const T& value)
    {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }

    void append(const T* values, std::size_t count)
    {
        if (count == 0) return;
        if (count > capacity_ - size_) grow(size_ + count);
        std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
        size_ += count;
    }

    // Makes room for `count` more records; their contents are unspecified until
    // written. Returns the first of them.
    T* extend(std::size_t count)
    {
        if (count > capacity_ - size_) grow(size_ + count);
        T* first = data_ + size_;
        size_ += count;
        return first;
    }

    void resize(std::size_t count, const T& fill = T{})
    {
        if (count > size_) {
            if (count > capacity_) grow(count);
            for (std::size_t i = size_; i < count; ++i) data_[i] = fill;
        }
        size_ = count;
    }

    void reserve(std::size_t count)
    {
        if (count > capacity_) reallocate(count);
    }

    void clear() noexcept { size_ = 0; }

    // Gives back the unused tail; realloc shrinks a large block in place.
    void shrink_to_fit()
    {
        if (capacity_ == size_) return;
        if (size_ == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        reallocate(size_);
    }

    friend bool operator==(const PodArray& a, const PodArray& b) noexcept
    {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (!(a.data_[i] == b.data_[i])) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kMaxCount = std::numeric_limits<std::size_t>::max() / 2 / sizeof(T);

    void grow(std::size_t needed)
    {
        if (needed > kMaxCount) throw std::bad_alloc();
        std::size_t next = capacity_ < 16 ? 16 : capacity_ + capacity_ / 2;
        if (next > kMaxCount) next = kMaxCount;
        reallocate(next < needed ? needed : next);
    }

    void reallocate(std::size_t count)
    {
        void* block = std::realloc(static_cast<void*>(data_), count * sizeof(T));
        if (!block) throw std::bad_alloc();
        data_ = static_cast<T*>(block);
        capacity_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace morvalden
