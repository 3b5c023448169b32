#include "core/nurbs/inversion_answers.h"

#include <bit>
#include <new>

#include "core/point_hash.h"

namespace morvalden {
namespace {

// A table is made at the first answer kept: room for 32 answers before it grows.
constexpr std::size_t kFirstSlots = 64;
// 4096 slots of 96 bytes: 384 kB for a surface searched that often.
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

// The slot holding key, or the empty slot where it would go.
std::size_t InversionAnswers::find_slot(const Key& key, std::size_t hash) const noexcept
{
    const std::size_t mask = size_ - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (!slots_[i].used() || slots_[i].key == key) return i;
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
    if (!slot.used()) return std::nullopt;
    return Kept{slot.answer, slot.has_point ? std::optional<Vec3>(slot.point) : std::nullopt};
}

void InversionAnswers::clear() noexcept
{
    for (std::size_t i = 0; i < size_; ++i) slots_[i].key[3] = 0;
    used_ = 0;
}

void InversionAnswers::grow()
{
    const std::size_t old_size = size_;
    std::unique_ptr<Slot[]> old(new Slot[old_size == 0 ? kFirstSlots : 2 * old_size]);
    old.swap(slots_);
    size_ = old_size == 0 ? kFirstSlots : 2 * old_size;
    clear();
    for (std::size_t i = 0; i < old_size; ++i) {
        if (!old[i].used()) continue;
        slots_[find_slot(old[i].key, hash_of(old[i].key))] = old[i];
        ++used_;
    }
}

void InversionAnswers::keep(const Question& q, Vec2 answer, std::optional<Vec3> point)
{
    const std::lock_guard hold(lock_);
    if (2 * (used_ + 1) > size_) {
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
    if (!slot.used()) ++used_;
    slot = {q.key, answer, point.value_or(Vec3{}), point.has_value()};
}

}  // namespace morvalden
