#pragma once
// Insert-only hash map from a small key to an unsigned index, with open
// addressing and linear probing over one flat array filled to at most three
// quarters. The vertex, edge and cell maps of the mesh and topology passes make
// millions of look-ups per call; a node-based map would spend its time in
// allocation and pointer chasing. Nothing is ever erased.
//
// The hash functor must mix the per-process seed (core/point_hash.h); callers
// never depend on the slot order, only on the stored values.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {

template <class Key, class Hash, class Value = std::uint32_t>
class FlatIndexMap {
public:
    // Marks a free slot; never a stored value.
    static constexpr Value kAbsent = std::numeric_limits<Value>::max();

    explicit FlatIndexMap(std::size_t expected_size = 0) { rehash(capacity_for(expected_size)); }

    std::size_t size() const noexcept { return size_; }

    std::size_t hash(const Key& key) const noexcept { return hash_(key); }

    // The value stored for `key`, or kAbsent.
    Value find(const Key& key) const noexcept { return find(key, hash_(key)); }

    // Same, with the key's hash already at hand.
    Value find(const Key& key, std::size_t key_hash) const noexcept
    {
        for (std::size_t i = key_hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == kAbsent) return kAbsent;
            if (slot.key == key) return slot.value;
        }
    }

    // Stores `value` for `key` unless the key is present; returns the value now
    // stored (the earlier one when the key was present).
    Value insert(const Key& key, Value value) { return insert(key, hash_(key), value); }

    Value insert(const Key& key, std::size_t key_hash, Value value)
    {
        if (value == kAbsent) fail("flat index map: value out of range");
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

    // Forgets every key and keeps the slots, for a map refilled many times.
    void clear() noexcept
    {
        if (size_ == 0) return;
        for (Slot& slot : slots_) slot.value = kAbsent;
        size_ = 0;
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
        Value value = kAbsent;
    };

    static std::size_t capacity_for(std::size_t expected_size)
    {
        std::size_t capacity = 16;
        while (capacity / 4 * 3 < expected_size) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 4) fail("flat index map: too many entries");
            capacity *= 2;
        }
        return capacity;
    }

    void rehash(std::size_t capacity)
    {
        if (capacity == 0 || capacity > std::numeric_limits<std::size_t>::max() / 4) {
            fail("flat index map: too many entries");
        }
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
