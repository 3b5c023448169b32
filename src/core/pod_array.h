#pragma once
// A growable array of trivially copyable records in one block.
//
// The arenas of the file readers hold hundreds of megabytes. std::vector grows
// by allocating a new block and copying, so for a moment the old and the new
// block are both resident (up to three times the data) and every byte is
// copied again at each step. Up to the mapping threshold the block comes from
// realloc (which reuses freed heap memory, and moves large blocks with mremap
// itself); from there on it is a mapping of its own (core/huge_page_memory.h):
// it grows with mremap, which moves page tables instead of bytes, takes
// transparent huge pages (a page fault per 4 KiB costs more than parsing the
// bytes that fill it), and is trimmed in place. Pages of a mapping are filled
// ahead of the writes, a few megabytes at a time, in one call each: one trap
// per huge page or per 4 KiB page costs far more on a virtual machine. The
// number of allocations grows with the logarithm of the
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
#include "core/huge_page_memory.h"

namespace morvalden::pod_array_detail {

// Page-mapped blocks of a fixed size, for owners of blocks of a few hundred
// KiB, whom whole huge pages (core/huge_page_memory.h) would cost memory; the
// size is rounded up to whole pages here.
void* map_block(std::size_t bytes);
void unmap_block(void* block, std::size_t bytes) noexcept;
// Fills the pages of [from, from + bytes) of a mapped block ahead of writing; a
// hint that may do nothing.
void populate_block(void* block, std::size_t from, std::size_t bytes) noexcept;
inline constexpr std::size_t kMappedBytes = std::size_t{32} << 20;
inline constexpr std::size_t kRandomAccessMappedBytes = std::size_t{8} << 20;
inline constexpr std::size_t kPopulateBytes = std::size_t{8} << 20;

}  // namespace morvalden::pod_array_detail

namespace morvalden {

// `MappedBytes` moves the threshold: arrays that are walked at random, not
// appended to (a simplifier's vertices, a hull's faces), gain from huge pages
// well below the arenas' 32 MiB, where a TLB miss per 4 KiB page costs more
// than reusing heap blocks saves.
template <class T, std::size_t MappedBytes = pod_array_detail::kMappedBytes>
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
    ~PodArray() { release(); }

    void swap(PodArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(populated_, other.populated_);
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
        if (size_ >= populated_) populate_ahead(size_ + 1);
        data_[size_++] = value;
    }

    void append(const T* values, std::size_t count)
    {
        if (count == 0) return;
        if (count > capacity_ - size_) grow(size_ + count);
        if (size_ + count > populated_) populate_ahead(size_ + count);
        std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
        size_ += count;
    }

    // Makes room for `count` more records; their contents are unspecified until
    // written. Returns the first of them.
    T* extend(std::size_t count)
    {
        if (count > capacity_ - size_) grow(size_ + count);
        if (size_ + count > populated_) populate_ahead(size_ + count);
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
            release();
            data_ = nullptr;
            capacity_ = 0;
            populated_ = 0;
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

    // Under AddressSanitizer every block comes from the heap.
    static constexpr std::size_t kThreshold =
        huge_page_memory::kUsed ? MappedBytes : std::numeric_limits<std::size_t>::max();

    bool mapped() const noexcept { return capacity_ * sizeof(T) >= kThreshold; }

    // Heap blocks need nothing; of a mapping, fills the pages up to a few
    // megabytes past `needed` records.
    void populate_ahead(std::size_t needed) noexcept
    {
        if (!mapped()) {
            populated_ = capacity_;
            return;
        }
        const std::size_t ahead = pod_array_detail::kPopulateBytes / sizeof(T);
        std::size_t until = needed + ahead;
        if (until > capacity_) until = capacity_;
        if (until > populated_) {
            pod_array_detail::populate_block(data_, populated_ * sizeof(T), (until - populated_) * sizeof(T));
        }
        populated_ = until;
    }

    void release() noexcept
    {
        if (mapped()) huge_page_memory::unmap(data_, capacity_ * sizeof(T));
        else std::free(data_);
    }

    void reallocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        void* block = nullptr;
        if (bytes < kThreshold) {
            if (mapped()) {
                block = std::malloc(bytes);
                if (!block) throw std::bad_alloc();
                std::memcpy(block, static_cast<void*>(data_), size_ * sizeof(T));
                huge_page_memory::unmap(data_, capacity_ * sizeof(T));
            } else {
                block = std::realloc(static_cast<void*>(data_), bytes);
                if (!block) throw std::bad_alloc();
            }
        } else if (mapped()) {
            block = huge_page_memory::remap(data_, capacity_ * sizeof(T), bytes);
        } else {
            block = huge_page_memory::map(bytes);
            if (size_ > 0) std::memcpy(block, static_cast<void*>(data_), size_ * sizeof(T));
            std::free(data_);
        }
        const bool was_mapped = mapped();
        data_ = static_cast<T*>(block);
        capacity_ = count;
        // A remapped block keeps its filled pages; a new mapping has none.
        if (!mapped()) populated_ = capacity_;
        else if (!was_mapped) populated_ = size_;
        else if (populated_ > capacity_) populated_ = capacity_;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t populated_ = 0;  // records whose pages are filled (all of a heap block)
};

// A file reader's arena, alive from the parse to the end of the document:
// huge pages from the first whole one on, where the heap would fault each of
// its 4 KiB pages.
template <class T>
using ArenaPodArray = PodArray<T, huge_page_memory::kHugePageBytes>;

// An array read and written at random positions: huge pages from 8 MiB on.
template <class T>
using RandomAccessPodArray = PodArray<T, pod_array_detail::kRandomAccessMappedBytes>;

}  // namespace morvalden
