/*
 * Keeps one copy of each name's text and maps it to a dense id through a hash table with linear
 * probing. intern and find hash the name and let slot_of walk the table to its entry or to the
 * first free slot; a new name is copied into a block by store and gets the next id. The table size
 * is kept a power of two and the table at most half full, which both the index mask and the end of
 * each probe depend on.
 */
#include "step_file/name_interner.h"

#include <cstring>
#include <limits>
#include <utility>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

// Most files name a few dozen entities in a couple of kilobytes; longer names
// than half a block take a block of their own and leave the current one open.
constexpr std::size_t kBlockSize = 2048;

std::uint64_t load8(const char* at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint32_t load4(const char* at) noexcept
{
    std::uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
}

// Whole words, then the last eight bytes overlapping the words before (or,
// for a name under eight bytes, its first and last four, or its first, middle
// and last byte), with the length mixed in: fixed-size loads only, where a
// copy of the odd tail called out to memcpy on every name.
std::uint64_t hash_name(std::string_view name) noexcept
{
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
    const std::size_t size = name.size();
    const char* const text = name.data();
    std::uint64_t h = hash_seed() ^ (size * kMultiplier);
    if (size >= 8) {
        // The bound is strict so that the last word is left to the load below: 16 bytes load at 0
        // and then 8, and 20 bytes load at 0, 8 and then 12.
        for (std::size_t i = 0; i + 8 < size; i += 8) h = mix64(h ^ load8(text + i));
        return mix64(h ^ load8(text + size - 8));
    }
    std::uint64_t word = 0;
    if (size >= 4) {
        word = load4(text) | (std::uint64_t{load4(text + size - 4)} << 32);
    } else if (size > 0) {
        // The three places may coincide: for two bytes the middle is also the last, and for one
        // byte all three are the same.
        word = static_cast<unsigned char>(text[0]) | (std::uint64_t{static_cast<unsigned char>(text[size / 2])} << 8) |
               (std::uint64_t{static_cast<unsigned char>(text[size - 1])} << 16);
    }
    return mix64(h ^ word);
}

}  // namespace

NameInterner::NameInterner(const NameInterner& other)
{
    names_.reserve(other.names_.size());
    for (const std::string_view name : other.names_) names_.push_back(store(name));
    // Slots hold ids, not pointers, and the copy keeps the ids, so the table is valid without
    // rehashing.
    slots_ = other.slots_;
}

NameInterner& NameInterner::operator=(const NameInterner& other)
{
    // The copy is built in full before the move, so an exception while copying leaves this object
    // as it was.
    if (this != &other) *this = NameInterner(other);
    return *this;
}

// The source also loses its block pointer and remaining count; otherwise its next store would
// write into a block that now belongs to this object.
NameInterner::NameInterner(NameInterner&& other) noexcept
    : names_(std::move(other.names_)),
      slots_(std::move(other.slots_)),
      blocks_(std::move(other.blocks_)),
      block_next_(std::exchange(other.block_next_, nullptr)),
      block_left_(std::exchange(other.block_left_, 0))
{
    other.names_.clear();
    other.slots_.clear();
}

NameInterner& NameInterner::operator=(NameInterner&& other) noexcept
{
    if (this != &other) {
        names_ = std::move(other.names_);
        slots_ = std::move(other.slots_);
        blocks_ = std::move(other.blocks_);
        block_next_ = std::exchange(other.block_next_, nullptr);
        block_left_ = std::exchange(other.block_left_, 0);
        other.names_.clear();
        other.slots_.clear();
        other.blocks_.clear();
    }
    return *this;
}

std::string_view NameInterner::store(std::string_view name)
{
    if (name.empty()) return {};
    if (name.size() > kBlockSize / 2) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
        std::memcpy(blocks_.back().get(), name.data(), name.size());
        return {blocks_.back().get(), name.size()};
    }
    // The rest of the old block is given up: with 100 bytes left, a name of 101 opens a new block.
    // Earlier blocks stay where they are, since the vector moves only their pointers.
    if (name.size() > block_left_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        block_next_ = blocks_.back().get();
        block_left_ = kBlockSize;
    }
    char* const at = block_next_;
    std::memcpy(at, name.data(), name.size());
    block_next_ += name.size();
    block_left_ -= name.size();
    return {at, name.size()};
}

// Needs a table that is not empty and has a free slot; without one, the search for an absent name
// would not end.
std::size_t NameInterner::slot_of(std::string_view name, std::uint64_t hash) const noexcept
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t entry = slots_[i];
        if (entry == 0 || names_[entry - 1] == name) return i;
    }
}

std::optional<std::uint32_t> NameInterner::find(std::string_view name) const noexcept
{
    // With no table the mask in slot_of would wrap to all ones and index an empty vector.
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t entry = slots_[slot_of(name, hash_name(name))];
    if (entry == 0) return std::nullopt;
    return entry - 1;
}

std::uint32_t NameInterner::intern(std::string_view name)
{
    // Growth comes before the probe, because a rebuild would make the found slot stale. With 64
    // slots, 31 names still pass (32 * 2 = 64); at 32 names the table doubles to 128, even if the
    // name turns out to be known.
    if ((names_.size() + 1) * 2 > slots_.size()) rebuild(slots_.empty() ? 64 : slots_.size() * 2);
    const std::size_t slot = slot_of(name, hash_name(name));
    if (slots_[slot] != 0) return slots_[slot] - 1;
    // Ids are 32-bit and the slot stores id + 1.
    if (names_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) fail("name interner: too many names");
    names_.push_back(store(name));
    // The name is already appended, so the size is its id plus one.
    slots_[slot] = static_cast<std::uint32_t>(names_.size());
    return static_cast<std::uint32_t>(names_.size() - 1);
}

void NameInterner::reserve(std::size_t count)
{
    names_.reserve(count);
    // The table stays at most half full, as intern keeps it.
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while ((count + 1) * 2 > slots) slots *= 2;
    // For 100 names the loop needs 202 slots and doubles 64 to 256. A smaller count leaves the
    // table as it is.
    if (slots != slots_.size()) rebuild(slots);
}

std::string_view NameInterner::name(std::uint32_t id) const
{
    check_index(id, names_.size(), "interned name id");
    return names_[id];
}

bool NameInterner::rename(std::uint32_t id, std::string_view name)
{
    check_index(id, names_.size(), "interned name id");
    if (find(name)) return false;
    names_[id] = store(name);
    // The entry sits where the old text hashed, and just freeing it would cut the probe path of
    // names placed after it, so the whole table is filled again.
    rebuild(slots_.size());
    return true;
}

void NameInterner::rebuild(std::size_t slot_count)
{
    slots_.assign(slot_count, 0);
    const std::size_t mask = slot_count - 1;
    for (std::size_t id = 0; id < names_.size(); ++id) {
        // The names differ from one another, so a free slot is enough and no texts are compared.
        std::size_t i = static_cast<std::size_t>(hash_name(names_[id])) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(id + 1);
    }
}

}  // namespace morvalden
