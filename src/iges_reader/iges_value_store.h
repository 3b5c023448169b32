#pragma once
// The parameter values of a whole file in one block, and the view of one
// record's values that an entity keeps.
//
// A large file holds millions of values. Kept as one vector per record they
// cost an allocation each, and the heap grows a few pages at a time, every
// page a fault of its own (on a virtual machine a fault costs more than
// parsing the bytes that fill it). One block, sized from a bound taken before
// parsing, asks for huge pages and has its pages filled ahead of the writes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "iges_reader/iges_value.h"

namespace morvalden {

// One record's values, borrowed from the store of the file that holds the
// entity: valid as long as that file.
class IgesValues {
public:
    IgesValues() = default;
    IgesValues(const IgesValue* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const IgesValue& operator[](std::size_t i) const noexcept { return data_[i]; }
    const IgesValue* data() const noexcept { return data_; }
    const IgesValue* begin() const noexcept { return data_; }
    const IgesValue* end() const noexcept { return data_ + size_; }
    operator std::span<const IgesValue>() const noexcept { return {data_, size_}; }

    friend bool operator==(const IgesValues& a, const IgesValues& b) noexcept
    {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (!(a.data_[i] == b.data_[i])) return false;
        }
        return true;
    }

private:
    const IgesValue* data_ = nullptr;
    std::size_t size_ = 0;
};

// Values appended in record order. Records are found by offset while values
// are still being appended (a store that outgrows its bound moves them);
// views are taken once it is complete.
class IgesValueStore {
public:
    IgesValueStore() = default;
    // Room for `capacity` values before the store has to grow.
    explicit IgesValueStore(std::size_t capacity);
    IgesValueStore(IgesValueStore&& other) noexcept;
    IgesValueStore& operator=(IgesValueStore&& other) noexcept;
    IgesValueStore(const IgesValueStore&) = delete;
    IgesValueStore& operator=(const IgesValueStore&) = delete;
    ~IgesValueStore();

    std::size_t size() const noexcept { return size_; }
    const IgesValue* data() const noexcept { return data_; }
    IgesValue* data() noexcept { return data_; }
    void push_back(IgesValue&& value);
    // Values [first, first + count) as a view; the caller checked the range.
    IgesValues view(std::size_t first, std::size_t count) const noexcept { return {data_ + first, count}; }

private:
    void reserve(std::size_t capacity);
    void release() noexcept;

    IgesValue* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t populated_ = 0;  // values whose pages are filled (mapped blocks)
    bool mapped_ = false;
};

// parse_free_format_record appending to the store: on success the record's
// values are the ones added; on failure the store holds whatever was read.
std::optional<std::string> parse_free_format_record_into(std::string_view text, IgesDelimiters delimiters,
                                                         IgesValueStore& values);

}  // namespace morvalden
