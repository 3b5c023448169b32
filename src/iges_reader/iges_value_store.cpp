/*
 * Keeps parameter values in one contiguous block that push_back fills and reserve replaces with a
 * larger one, moving the values across. Small blocks come from the heap, large ones from a mapping
 * whose pages are filled in steps just ahead of the writes. The mapped flag and the capacity
 * together tell release how to give the block back, so they change along with the pointer.
 */
#include "iges_reader/iges_value_store.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/error.h"
#include "core/pod_array.h"

namespace morvalden {
namespace {

// Below this a block comes from the heap. Above it the heap would map the
// block anyway and fault its pages in one by one; a mapping of our own has
// them filled in one call.
constexpr std::size_t kMappedBytes = std::size_t{256} << 10;

}  // namespace

IgesValueStore::IgesValueStore(std::size_t capacity) { reserve(capacity); }

IgesValueStore::IgesValueStore(IgesValueStore&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      populated_(std::exchange(other.populated_, 0)),
      mapped_(std::exchange(other.mapped_, false))
{
}

IgesValueStore& IgesValueStore::operator=(IgesValueStore&& other) noexcept
{
    // Without this test a self-move would release the values and then take back null.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        populated_ = std::exchange(other.populated_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

IgesValueStore::~IgesValueStore() { release(); }

void IgesValueStore::release() noexcept
{
    // Strings own heap memory, so the values are destroyed before their block goes.
    std::destroy_n(data_, size_);
    if (mapped_) {
        pod_array_detail::unmap_block(data_, capacity_ * sizeof(IgesValue));
    } else {
        ::operator delete(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = populated_ = 0;
    mapped_ = false;
}

void IgesValueStore::reserve(std::size_t capacity)
{
    if (capacity <= capacity_) return;
    // Checked first, since the multiplication below could wrap to a small size.
    if (capacity > SIZE_MAX / sizeof(IgesValue)) throw std::bad_alloc();
    const std::size_t bytes = capacity * sizeof(IgesValue);
    const bool mapped = bytes >= kMappedBytes;
    auto* block = static_cast<IgesValue*>(mapped ? pod_array_detail::map_block(bytes) : ::operator new(bytes));
    std::size_t populated = 0;
    // Fills just the pages the moves below write; push_back fills the rest.
    if (mapped && size_ > 0) {
        pod_array_detail::populate_block(block, 0, size_ * sizeof(IgesValue));
        populated = size_;
    }
    // The variant's alternatives move without throwing.
    std::uninitialized_move_n(data_, size_, block);
    // release still destroys the moved-from values and zeroes the size, so the count is saved
    // first.
    const std::size_t size = size_;
    release();
    data_ = block;
    size_ = size;
    capacity_ = capacity;
    populated_ = populated;
    mapped_ = mapped;
}

void IgesValueStore::push_back(IgesValue&& value)
{
    // Grows by half from 16: 16, 24, 36, 54.
    if (size_ == capacity_) reserve(std::max<std::size_t>(16, capacity_ + capacity_ / 2));
    if (mapped_ && size_ >= populated_) {
        const std::size_t ahead = pod_array_detail::kPopulateBytes / sizeof(IgesValue);
        const std::size_t until = std::min(capacity_, size_ + ahead);
        pod_array_detail::populate_block(data_, populated_ * sizeof(IgesValue), (until - populated_) * sizeof(IgesValue));
        populated_ = until;
    }
    new (data_ + size_) IgesValue(std::move(value));
    ++size_;
}

}  // namespace morvalden
