#pragma once
// Names stored once and referred to by dense 32-bit ids, in order of first
// occurrence. Lookups hash the bytes; the table is open-addressed over the ids
// so that interning the entity name of every instance costs one probe.
//
// The texts sit back to back in blocks that are never moved or freed before
// the interner, so a name costs no heap block of its own (a file's first
// sight of each of its entity names was a heap block each) and a view of a
// name stays valid as long as the interner does, across later names and
// renames alike.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace morvalden {

class NameInterner {
public:
    NameInterner() = default;
    // A copy holds its own texts: views into another interner's blocks would
    // outlive them.
    NameInterner(const NameInterner& other);
    NameInterner& operator=(const NameInterner& other);
    NameInterner(NameInterner&& other) noexcept;
    NameInterner& operator=(NameInterner&& other) noexcept;
    ~NameInterner() = default;

    // The id of `name`, appending it when it is new.
    std::uint32_t intern(std::string_view name);

    std::optional<std::uint32_t> find(std::string_view name) const noexcept;

    // Room for `count` names before the list or its table grows: a file's
    // names come one by one, and growing from a few names copied the list and
    // rehashed every name at each step.
    void reserve(std::size_t count);

    // The name of `id`; throws InternalError for an id that was never given.
    std::string_view name(std::uint32_t id) const;

    std::size_t size() const noexcept { return names_.size(); }
    const std::vector<std::string_view>& names() const noexcept { return names_; }

    // Gives `id` the text `name`. Refused (false, nothing changed) when `name`
    // is already interned under any id.
    bool rename(std::uint32_t id, std::string_view name);

    friend bool operator==(const NameInterner& a, const NameInterner& b) noexcept { return a.names_ == b.names_; }

private:
    void rebuild(std::size_t slot_count);
    std::size_t slot_of(std::string_view name, std::uint64_t hash) const noexcept;
    std::string_view store(std::string_view name);

    std::vector<std::string_view> names_;  // into blocks_
    std::vector<std::uint32_t> slots_;     // id + 1, 0 when free
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* block_next_ = nullptr;
    std::size_t block_left_ = 0;
};

}  // namespace morvalden
