#pragma once
// Insert-only hash table from a small key to a 32-bit index, with open addressing
// and linear probing over one flat array filled to at most three quarters: the
// vertex and edge maps of the mesh operations do millions of lookups per mesh,
// and a node-based map spends most of its time in allocation and pointer
// chasing. Nothing is ever erased.
//
// The hash functor must mix a per-process seed (see core/point_hash.h); results of
// the callers never depend on the slot order, only on stored values.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {

template <class Key, class Hash>
class IndexTable {
public:
    static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

    explicit IndexTable(std::size_t expected_size = 0) { rehash(capacity_for(expected_size)); }

    std::size_t size() const noexcept { return size_; }

    std::size_t hash(const Key& key) const noexcept { return hash_(key); }

    // The value stored for `key`, or kAbsent.
    std::uint32_t find(const Key& key) const noexcept { return find(key, hash_(key)); }

    // Same, with the key's hash already at hand.
    std::uint32_t find(const Key& key, std::size_t key_hash) const noexcept
    {
        for (std::size_t i = key_hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == kAbsent) return kAbsent;
            if (slot.key == key) return slot.value;
        }
    }

    // Stores `value` for `key` unless the key is present; returns the value now
    // stored (the earlier one when the key was present).
    std::uint32_t insert(const Key& key, std::uint32_t value) { return insert(key, hash_(key), value); }

    std::uint32_t insert(const Key& key, std::size_t key_hash, std::uint32_t value)
    {
        if (value == kAbsent) fail("index table value out of range");
        if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.size() * 2);
        for (std::size_t i = key_hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.value == kAbsent) {
                slot.key = key;
                slot.value = value;
                ++size_;
                return value;
            }
            if (slot.key == key) return slot.value;
        }
    }

    // Calls f(key) for every stored key, in slot order.
    template <class F>
    void for_each_key(F&& f) const
    {
        for (const Slot& slot : slots_) {
            if (slot.value != kAbsent) f(slot.key);
        }
    }

private:
    struct Slot {
        Key key{};
        std::uint32_t value = kAbsent;
    };

    static std::size_t capacity_for(std::size_t expected_size) noexcept
    {
        std::size_t capacity = 16;
        while (capacity / 4 * 3 < expected_size && capacity < (std::size_t{1} << 40)) capacity *= 2;
        return capacity;
    }

    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.value == kAbsent) continue;
            std::size_t i = hash_(slot.key) & mask_;
            while (slots_[i].value != kAbsent) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    [[no_unique_address]] Hash hash_{};
};

// Hash of one 64-bit word, e.g. an edge key (low << 32) | high.
struct WordHash {
    std::size_t operator()(std::uint64_t word) const noexcept { return static_cast<std::size_t>(hash_words(&word, 1)); }
};

}  // namespace morvalden
