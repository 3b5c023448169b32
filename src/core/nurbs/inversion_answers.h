#pragma once
// Answers of general surface searches kept by the exact bits of what was asked:
// the target and the hint. Inverters of one surface that share a closedness
// answer the same question with the same bits, so one of them may give
// another's earlier answer instead of searching again. Edge sampling asks the
// same question more than once: the check that refined edge points land on
// their face walks the points as the face's projection of them does later.
//
// Threads may share a table: every look-up and insertion takes its lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/vec.h"

namespace morvalden {

class InversionAnswers {
public:
    // The bits of the target, a word telling whether there is a hint (0 marks
    // an empty slot), and the bits of the hint or zeros.
    using Key = std::array<std::uint64_t, 6>;
    struct Question {
        Key key;
        std::size_t hash;
    };
    static Question question(Vec3 target, const std::optional<Vec2>& hint) noexcept;

    std::optional<Vec2> find(const Question& q) const;
    // The answer with the surface point at it, where the search that found it
    // evaluated the surface there (bit for bit evaluate_surface_point).
    struct Kept {
        Vec2 answer;
        std::optional<Vec3> point;
    };
    std::optional<Kept> find_kept(const Question& q) const;
    // Keeps the answer; a full table starts again empty, which bounds its memory.
    void keep(const Question& q, Vec2 answer, std::optional<Vec3> point = std::nullopt);

private:
    struct Entry {
        Key key;
        Vec2 answer;
        Vec3 point;
    };
    // A slot of the index: its entry's place plus one (0 marks an empty slot)
    // shifted up by one over whether the entry holds a point, and high bits of
    // the key's hash, which pass over most other keys without reading their
    // entry and whose low bits place the slot.
    struct Slot {
        std::uint32_t ref = 0;
        std::uint32_t tag = 0;
    };
    static std::size_t hash_of(const Key& key) noexcept;
    static std::uint32_t tag_of(std::size_t hash) noexcept;
    std::size_t find_slot(const Key& key, std::size_t hash) const noexcept;
    void grow();
    void clear() noexcept;

    mutable std::mutex lock_;
    // The answers in the order kept, behind an open-addressing index a power of
    // two long and at most half used. The index holds 8 bytes a slot and the
    // list only the answers kept, so a table touches a fraction of the memory
    // of one that keeps whole answers in every slot of its index.
    std::unique_ptr<Slot[]> slots_;
    std::vector<Entry> entries_;
    std::size_t size_ = 0;
};

}  // namespace morvalden
