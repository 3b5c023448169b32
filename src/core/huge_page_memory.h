#pragma once
// Blocks of memory of their own, in mappings that ask for transparent huge pages.
//
// The first write to a fresh 4 KiB page of the heap is a page fault that can cost
// more than the work that fills the page; a huge page is faulted once per 2 MiB
// and costs far less per byte. A library cannot switch the process's heap to huge
// pages, so its few large buffers take mappings of their own: each is 2 MiB
// aligned and a whole number of 2 MiB long, so that every part of it can be a
// huge page, and asks for them with madvise (only a hint: where huge pages are
// off, the block works the same with small pages). A block grows with mremap,
// in place where the address space after it is free and else moved to a fresh
// aligned place: page tables move, bytes are neither copied nor faulted again.
//
// A block is freed with munmap, so the next block pays its pages afresh where
// the heap would have reused freed memory: worth it only for blocks of a huge
// page or more. Failures to map or grow throw std::bad_alloc.

#include <cstddef>

namespace morvalden {

namespace huge_page_memory {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// False under AddressSanitizer: users then keep heap blocks, whose overflows it
// sees, where a mapping has no redzones.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUsed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUsed = false;
#else
inline constexpr bool kUsed = true;
#endif
#else
inline constexpr bool kUsed = true;
#endif

// `bytes` rounded up to whole huge pages (at least one); throws std::bad_alloc
// where that does not fit in a size_t.
std::size_t rounded(std::size_t bytes);
// A zero-filled block of at least `bytes`, 2 MiB aligned.
void* map(std::size_t bytes);
// The block of `old_bytes` made `new_bytes` long, contents kept up to the
// shorter of the two; may move. `old_bytes` and `new_bytes` are the lengths
// asked for (each rounded here as by map). On failure the old block is intact.
void* remap(void* block, std::size_t old_bytes, std::size_t new_bytes);
// Asks for transparent huge pages over a mapping; only a hint, never fails.
void ask_for_huge_pages(void* block, std::size_t bytes) noexcept;
// Accepts a null block.
void unmap(void* block, std::size_t bytes) noexcept;

}  // namespace huge_page_memory

// Owns one such block.
class HugePageBlock {
public:
    HugePageBlock() = default;
    explicit HugePageBlock(std::size_t bytes) : data_(huge_page_memory::map(bytes)), bytes_(bytes) {}
    HugePageBlock(HugePageBlock&& other) noexcept : data_(other.data_), bytes_(other.bytes_)
    {
        other.data_ = nullptr;
        other.bytes_ = 0;
    }
    HugePageBlock& operator=(HugePageBlock&& other) noexcept
    {
        if (this != &other) {
            huge_page_memory::unmap(data_, bytes_);
            data_ = other.data_;
            bytes_ = other.bytes_;
            other.data_ = nullptr;
            other.bytes_ = 0;
        }
        return *this;
    }
    HugePageBlock(const HugePageBlock&) = delete;
    HugePageBlock& operator=(const HugePageBlock&) = delete;
    ~HugePageBlock() { huge_page_memory::unmap(data_, bytes_); }

    void* data() const noexcept { return data_; }
    // The length asked for; the mapping may be longer.
    std::size_t size() const noexcept { return bytes_; }

    // Makes the block `bytes` long, keeping its contents; maps one where there is none.
    void resize(std::size_t bytes)
    {
        data_ = data_ ? huge_page_memory::remap(data_, bytes_, bytes) : huge_page_memory::map(bytes);
        bytes_ = bytes;
    }

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace morvalden
