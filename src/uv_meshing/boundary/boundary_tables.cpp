/*
 * Keeps two lookup tables: segments found by their endpoints in either direction, and points
 * counted by the grid cell they fall in. While points are filed, the grid holds them beside an
 * open-addressing table of distinct cell keys and their counts; the number of keys then sizes the
 * cells that fill_cells builds from the points. Once those cells exist, add and add_all throw and
 * refile declines, since the cells would no longer match the points.
 */
#include "uv_meshing/boundary/boundary_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/error.h"
#include "core/index_room.h"

namespace morvalden {

SegmentKey segment_key(Vec3 a, Vec3 b) noexcept
{
    const PointKey ka = point_key(a);
    const PointKey kb = point_key(b);
    // The smaller key goes first, so a-b and b-a give the same segment.
    return kb < ka ? SegmentKey{kb, ka} : SegmentKey{ka, kb};
}

void SegmentSet::insert(Vec3 a, Vec3 b)
{
    // Recorded segments stay out of the table, so contains does not see them; replay_into hands
    // them on in the order they came.
    if (recording_) {
        recorded_.emplace_back(a, b);
        return;
    }
    segments_.insert(segment_key(a, b), 0);
}

void SegmentSet::replay_into(SegmentSet& target) const
{
    for (const auto& [a, b] : recorded_) target.insert(a, b);
}

bool SegmentSet::contains(Vec3 a, Vec3 b) const noexcept
{
    return segments_.find(segment_key(a, b)) != decltype(segments_)::kAbsent;
}

Vec3 SegmentSet::point_of(const PointKey& k) noexcept
{
    return {std::bit_cast<double>(k.x), std::bit_cast<double>(k.y), std::bit_cast<double>(k.z)};
}

namespace {

// The slot of a cell key in the table of distinct keys: a multiplicative mix
// of the three components (the count does not depend on it).
std::uint64_t key_slot_hash(const CellKey& k) noexcept
{
    std::uint64_t h = (static_cast<std::uint64_t>(k.x) * 0x9e3779b97f4a7c15ULL) ^
                      (static_cast<std::uint64_t>(k.y) * 0xc2b2ae3d27d4eb4fULL) ^
                      (static_cast<std::uint64_t>(k.z) * 0x165667b19e3779f9ULL);
    // The slot is taken from the low bits, so the high bits are folded down into them.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return h;
}

// Slots for this many keys at most half full, at least 16.
std::size_t key_slot_count(std::size_t keys) noexcept
{
    // A power of two, so that a mask can wrap the probing: 100 keys give 256 slots, as half of 128
    // is too few.
    std::size_t slots = 16;
    while (slots / 2 < keys && slots < (std::size_t{1} << 62)) slots *= 2;
    return slots;
}

}  // namespace

BoundaryPointGrid::BoundaryPointGrid(double cell_size, std::size_t expected_points) : cell_size_(cell_size)
{
    points_.reserve(expected_points);
    keys_.reserve(expected_points);
    key_slots_.assign(key_slot_count(expected_points), kNoKey);
    key_mask_ = key_slots_.size() - 1;
}

// Inlined in add (flattened), which every boundary point goes through.
inline std::uint64_t BoundaryPointGrid::count_under_key(const CellKey& key, std::uint64_t change)
{
    // A slot holds the key's number in its low 32 bits and its filings in the high 32: key 5 with
    // 3 filings is 3 << 32 | 5. Probing ends because at least half the slots are empty. Returns
    // the key's filings after the change.
    for (std::size_t i = key_slot_hash(key) & key_mask_;; i = (i + 1) & key_mask_) {
        std::uint64_t& slot = key_slots_[i];
        if (slot == kNoKey) {
            check_index_room(keys_.size(), 1, "grid cell count");
            slot = keys_.size() | change;
            keys_.push_back(key);
            // Growing replaces key_slots_ and leaves the slot reference dangling, so the result
            // below comes from change.
            if (keys_.size() > key_slots_.size() / 2) grow_key_slots();
            return change >> 32;
        }
        if (keys_[static_cast<std::uint32_t>(slot)] == key) {
            slot += change;
            return slot >> 32;
        }
    }
}

[[gnu::flatten]] void BoundaryPointGrid::add(Vec3 p)
{
    // The cell tables are filled once from the points filed before them.
    if (cells_->get()) throw std::logic_error("a point filed after the boundary grid's cells were read");
    check_index_room(points_.size(), 1, "grid member count");
    count_under_key(cell_of(p), kOneFiling);
    points_.push_back(p);
}

[[gnu::flatten]] void BoundaryPointGrid::add_all(std::span<const Vec3> points)
{
    if (cells_->get()) throw std::logic_error("a point filed after the boundary grid's cells were read");
    // Room for the whole batch is checked before any key is counted.
    check_index_room(points_.size(), points.size(), "grid member count");
    for (const Vec3& p : points) count_under_key(cell_of(p), kOneFiling);
    points_.insert(points_.end(), points.begin(), points.end());
}

bool BoundaryPointGrid::refile(std::span<const Refiling> moves)
{
    // With the cells already read, nothing is moved and the caller learns it from the result.
    if (cells_->get()) return false;
    // Every index is checked before the first move changes anything.
    for (const Refiling& m : moves)
        if (m.index >= points_.size()) fail_index(m.index, points_.size(), "boundary grid refiling");
    // Only the set of keys outlives filing (the cell tables number cells
    // from the points): a new key comes, and one left without filings goes.
    bool emptied = false;
    for (const Refiling& m : moves) {
        const CellKey from = cell_of(points_[m.index]);
        const CellKey to = cell_of(m.to);
        points_[m.index] = m.to;
        if (from == to) continue;
        count_under_key(to, kOneFiling);
        // The count stands left of the || so that it runs even when emptied is already true. A
        // later move may fill the key again, so emptied only says that a sweep is worthwhile.
        emptied = count_under_key(from, 0 - kOneFiling) == 0 || emptied;
    }
    if (!emptied) return true;
    std::vector<std::uint64_t> filings(keys_.size(), 0);
    for (const std::uint64_t slot : key_slots_)
        if (slot != kNoKey) filings[static_cast<std::uint32_t>(slot)] = slot >> 32;
    std::size_t kept = 0;
    // Closes the gaps in place, keeping the keys' order: filings 2, 0, 1 become 2, 1, and the
    // third key takes number 1.
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (filings[k] == 0) continue;
        keys_[kept] = keys_[k];
        filings[kept++] = filings[k];
    }
    keys_.resize(kept);
    // The keys have new numbers, and clearing single slots would break the probe chains running
    // through them, so the table is built afresh.
    key_slots_.assign(key_slot_count(kept), kNoKey);
    key_mask_ = key_slots_.size() - 1;
    for (std::size_t k = 0; k < kept; ++k) {
        std::size_t i = key_slot_hash(keys_[k]) & key_mask_;
        while (key_slots_[i] != kNoKey) i = (i + 1) & key_mask_;
        key_slots_[i] = k | filings[k] << 32;
    }
    return true;
}

void BoundaryPointGrid::grow_key_slots()
{
    // Slots move whole, keeping key number and count. The keys are distinct, so the first empty
    // slot will do without comparing: a ninth key takes 16 slots to 32.
    std::vector<std::uint64_t> old(key_slot_count(keys_.size()), kNoKey);
    old.swap(key_slots_);
    key_mask_ = key_slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == kNoKey) continue;
        std::size_t i = key_slot_hash(keys_[static_cast<std::uint32_t>(slot)]) & key_mask_;
        while (key_slots_[i] != kNoKey) i = (i + 1) & key_mask_;
        key_slots_[i] = slot;
    }
}

GridCells BoundaryPointGrid::fill_cells() const
{
    // The count of distinct keys is the number of cells needed, which is why refile drops the
    // emptied ones.
    GridCells cells(keys_.size());
    for (const Vec3& p : points_) cells.file(cell_of(p));
    return cells;
}

}  // namespace morvalden
