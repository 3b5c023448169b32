#pragma once
// Per vertex, what proposing and making a collapse read: the error quadric,
// the position, where the vertex's triangle list lies and the lock, in one
// record of two whole cache lines. A proposal reads both ends of an edge at
// scattered places; apart, the quadric (88 bytes, often over three lines),
// the position and the lock cost up to five trips to memory for each, and a
// list's place one more trip before the list itself.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/pod_array.h"
#include "core/vec.h"
#include "lod/quadric.h"

namespace morvalden {

// Where a vertex's triangle list lies in its pool (lod/simplifier.h).
struct ListPlace {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t room = 0;
};

struct alignas(64) VertexRecord {
    Quadric quadric;
    Vec3 position;
    ListPlace triangles;
    std::uint32_t locked = 0;  // non-zero: never removed
};
static_assert(sizeof(VertexRecord) == 128);

// A fixed number of records on cache-line bounds, left unwritten: the
// simplifier fills every one of them once. Many records come from a mapping
// of their own, asked for huge pages and filled in one call: proposals read
// records all over the block, and a fault or a missed page translation per
// 4 KiB costs more than the records on the page. Fewer come from the heap,
// where filling a block of huge pages up front would cost more than it saves.
class VertexRecords {
public:
    VertexRecords() = default;
    explicit VertexRecords(std::size_t count) : size_(count), bytes_(count * sizeof(VertexRecord))
    {
        if (bytes_ >= kMappedFrom) {
            records_ = static_cast<VertexRecord*>(pod_array_detail::map_block(bytes_));
            pod_array_detail::populate_block(records_, 0, bytes_);
        } else {
            records_ = static_cast<VertexRecord*>(::operator new(bytes_, std::align_val_t{alignof(VertexRecord)}));
        }
    }
    VertexRecords(VertexRecords&& other) noexcept { swap(other); }
    VertexRecords& operator=(VertexRecords&& other) noexcept
    {
        VertexRecords gone(std::move(*this));
        swap(other);
        return *this;
    }
    VertexRecords(const VertexRecords&) = delete;
    VertexRecords& operator=(const VertexRecords&) = delete;
    ~VertexRecords()
    {
        if (!records_) return;
        if (bytes_ >= kMappedFrom) {
            pod_array_detail::unmap_block(records_, bytes_);
        } else {
            ::operator delete(records_, std::align_val_t{alignof(VertexRecord)});
        }
    }

    std::size_t size() const noexcept { return size_; }
    VertexRecord& operator[](std::size_t i) noexcept { return records_[i]; }
    const VertexRecord& operator[](std::size_t i) const noexcept { return records_[i]; }

private:
    static constexpr std::size_t kMappedFrom = std::size_t{16} << 20;

    void swap(VertexRecords& other) noexcept
    {
        std::swap(records_, other.records_);
        std::swap(size_, other.size_);
        std::swap(bytes_, other.bytes_);
    }

    VertexRecord* records_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace morvalden
