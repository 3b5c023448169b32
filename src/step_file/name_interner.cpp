#include "step_file/name_interner.h"

#include <cstring>
#include <limits>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

std::uint64_t hash_name(std::string_view name) noexcept
{
    std::uint64_t h = hash_seed() ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        h = mix64(h ^ word);
    }
    if (i < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, name.size() - i);
        h = mix64(h ^ word ^ 0x9e3779b97f4a7c15ULL);
    }
    return h;
}

}  // namespace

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
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t entry = slots_[slot_of(name, hash_name(name))];
    if (entry == 0) return std::nullopt;
    return entry - 1;
}

std::uint32_t NameInterner::intern(std::string_view name)
{
    if ((names_.size() + 1) * 2 > slots_.size()) rebuild(slots_.empty() ? 64 : slots_.size() * 2);
    const std::size_t slot = slot_of(name, hash_name(name));
    if (slots_[slot] != 0) return slots_[slot] - 1;
    // Ids are 32-bit and the slot stores id + 1.
    if (names_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) fail("name interner: too many names");
    names_.emplace_back(name);
    slots_[slot] = static_cast<std::uint32_t>(names_.size());
    return static_cast<std::uint32_t>(names_.size() - 1);
}

void NameInterner::reserve(std::size_t count)
{
    names_.reserve(count);
    // The table stays at most half full, as intern keeps it.
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while ((count + 1) * 2 > slots) slots *= 2;
    if (slots != slots_.size()) rebuild(slots);
}

const std::string& NameInterner::name(std::uint32_t id) const
{
    check_index(id, names_.size(), "interned name id");
    return names_[id];
}

bool NameInterner::rename(std::uint32_t id, std::string_view name)
{
    check_index(id, names_.size(), "interned name id");
    if (find(name)) return false;
    names_[id] = std::string(name);
    rebuild(slots_.size());
    return true;
}

void NameInterner::rebuild(std::size_t slot_count)
{
    slots_.assign(slot_count, 0);
    const std::size_t mask = slot_count - 1;
    for (std::size_t id = 0; id < names_.size(); ++id) {
        std::size_t i = static_cast<std::size_t>(hash_name(names_[id])) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(id + 1);
    }
}

}  // namespace morvalden
