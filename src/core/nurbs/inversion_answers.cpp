#include "core/nurbs/inversion_answers.h"

#include <algorithm>
#include <bit>
#include <new>

#include "core/point_hash.h"

namespace morvalden {
namespace {

// A table is made at the first answer kept: room for 32 answers before it grows.
constexpr std::size_t kFirstSlots = 64;
// 4096 slots of 8 bytes and 2048 answers of 88 bytes: 212 kB for a surface
// searched that often.
constexpr std::size_t kMaxSlots = 4096;

}  // namespace

InversionAnswers::Question InversionAnswers::question(Vec3 target, const std::optional<Vec2>& hint) noexcept
{
    // Without a hint the hint words are zero and the flag word tells it apart
    // from a hint of (0, 0).
    const Key key{std::bit_cast<std::uint64_t>(target.x), std::bit_cast<std::uint64_t>(target.y),
            std::bit_cast<std::uint64_t>(target.z), hint ? 2u : 1u,
            hint ? std::bit_cast<std::uint64_t>(hint->x) : 0u, hint ? std::bit_cast<std::uint64_t>(hint->y) : 0u};
    return {key, hash_of(key)};
}

std::size_t InversionAnswers::hash_of(const Key& key) noexcept
{
    return static_cast<std::size_t>(hash_words(key.data(), key.size()));
}

// The tag is the high bits of the hash, and the slot's place its low bits:
// a larger index places every slot from its tag alone, without the key.
std::uint32_t InversionAnswers::tag_of(std::size_t hash) noexcept
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}

// The slot holding key, or the empty slot where it would go.
std::size_t InversionAnswers::find_slot(const Key& key, std::size_t hash) const noexcept
{
    const std::size_t mask = size_ - 1;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.ref == 0) return i;
        if (slot.tag == tag && entries_[(slot.ref >> 1) - 1].key == key) return i;
    }
}

std::optional<Vec2> InversionAnswers::find(const Question& q) const
{
    const std::optional<Kept> kept = find_kept(q);
    if (!kept) return std::nullopt;
    return kept->answer;
}

std::optional<InversionAnswers::Kept> InversionAnswers::find_kept(const Question& q) const
{
    const std::lock_guard hold(lock_);
    if (size_ == 0) return std::nullopt;
    const Slot& slot = slots_[find_slot(q.key, q.hash)];
    if (slot.ref == 0) return std::nullopt;
    const Entry& entry = entries_[(slot.ref >> 1) - 1];
    return Kept{entry.answer, (slot.ref & 1) != 0 ? std::optional<Vec3>(entry.point) : std::nullopt};
}

void InversionAnswers::clear() noexcept
{
    std::fill(slots_.get(), slots_.get() + size_, Slot{});
    entries_.clear();
}

// A larger index over the same answers, with room in the list for as many as
// it takes before it grows again.
void InversionAnswers::grow()
{
    const std::size_t old_size = size_;
    const std::size_t size = old_size == 0 ? kFirstSlots : 2 * old_size;
    entries_.reserve(size / 2);
    std::unique_ptr<Slot[]> old = std::make_unique<Slot[]>(size);
    old.swap(slots_);
    size_ = size;
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < old_size; ++k) {
        if (old[k].ref == 0) continue;
        std::size_t i = old[k].tag & mask;
        while (slots_[i].ref != 0) i = (i + 1) & mask;
        slots_[i] = old[k];
    }
}

void InversionAnswers::keep(const Question& q, Vec2 answer, std::optional<Vec3> point)
{
    const std::lock_guard hold(lock_);
    if (2 * (entries_.size() + 1) > size_) {
        if (size_ >= kMaxSlots) {
            clear();
        } else {
            try {
                grow();
            } catch (const std::bad_alloc&) {
                return;  // an answer not kept is only searched again
            }
        }
    }
    Slot& slot = slots_[find_slot(q.key, q.hash)];
    const std::uint32_t has_point = point ? 1u : 0u;
    if (slot.ref != 0) {
        entries_[(slot.ref >> 1) - 1] = {q.key, answer, point.value_or(Vec3{})};
        slot.ref = (slot.ref & ~1u) | has_point;
        return;
    }
    // The list has room for the answer: the index grew or was cleared above.
    entries_.push_back({q.key, answer, point.value_or(Vec3{})});
    slot = {static_cast<std::uint32_t>(entries_.size() << 1) | has_point, tag_of(q.hash)};
}

}  // namespace morvalden
