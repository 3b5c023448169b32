#pragma once
// A hash map from keys to 64-bit indices kept in one flat array (open
// addressing, linear probing, capacity a power of two, load at most one half).
// Meant for the big one-shot tables of topology passes, where a node per entry
// would cost an allocation and a cache miss each. Only insertion and look-up;
// the hash mixes the per-process seed of point_hash.h.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {

struct WordHash {
    std::size_t operator()(std::uint64_t key) const noexcept
    {
        return static_cast<std::size_t>(hash_words(&key, 1));
    }
};

template <class Key, class Hash>
class FlatIndexMap {
public:
    explicit FlatIndexMap(std::size_t expected = 0) { rebuild(capacity_for(expected)); }

    std::size_t size() const noexcept { return size_; }

    // The index stored for key, after storing `value` there when the key was
    // absent. `value` must not be the largest 64-bit value (it marks free slots).
    std::uint64_t find_or_insert(const Key& key, std::uint64_t value)
    {
        if (value == kFree) fail("flat index map: reserved value");
        if ((size_ + 1) * 2 > slots_.size()) rebuild(slots_.size() * 2);
        Slot& slot = slots_[slot_index(key)];
        if (slot.value == kFree) {
            slot.key = key;
            slot.value = value;
            ++size_;
        }
        return slot.value;
    }

    // The stored index, or none.
    const std::uint64_t* find(const Key& key) const noexcept
    {
        const Slot& slot = slots_[slot_index(key)];
        return slot.value == kFree ? nullptr : &slot.value;
    }

private:
    static constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();

    struct Slot {
        Key key{};
        std::uint64_t value = kFree;
    };

    static std::size_t capacity_for(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity / 2 < expected) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 4) fail("flat index map: too many entries");
            capacity *= 2;
        }
        return capacity;
    }

    // The slot holding key, or the free slot where it would go.
    std::size_t slot_index(const Key& key) const noexcept
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash_(key) & mask;
        while (slots_[i].value != kFree && !(slots_[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    void rebuild(std::size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.value != kFree) slots_[slot_index(s.key)] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    Hash hash_;
};

}  // namespace morvalden
