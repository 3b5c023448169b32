#pragma once
// Per vertex, what proposing and making a collapse read: the error quadric,
// the position, where the vertex's triangle list lies and the lock, in one
// record of two whole cache lines. A proposal reads both ends of an edge at
// scattered places; apart, the quadric (88 bytes, often over three lines),
// the position and the lock cost up to five trips to memory for each, and a
// list's place one more trip before the list itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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
// simplifier fills every one of them once.
class VertexRecords {
public:
    VertexRecords() = default;
    explicit VertexRecords(std::size_t count)
        : records_(static_cast<VertexRecord*>(::operator new(count * sizeof(VertexRecord), std::align_val_t{alignof(VertexRecord)}))),
          size_(count)
    {
    }

    std::size_t size() const noexcept { return size_; }
    VertexRecord& operator[](std::size_t i) noexcept { return records_.get()[i]; }
    const VertexRecord& operator[](std::size_t i) const noexcept { return records_.get()[i]; }

private:
    struct Free {
        void operator()(VertexRecord* p) const noexcept { ::operator delete(p, std::align_val_t{alignof(VertexRecord)}); }
    };
    std::unique_ptr<VertexRecord, Free> records_;
    std::size_t size_ = 0;
};

}  // namespace morvalden
