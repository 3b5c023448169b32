/*
 * Builds the index from instance number to file position and answers small queries by following
 * 32-bit ids and offsets from a record into the model's interners and text arena. The index stores
 * positions, so it has to be built after the instance array is complete.
 */
#include "step_file/step_model.h"

#include <algorithm>
#include <utility>

#include "core/error.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kDenseLimit = 64'000'000;

}  // namespace

InstanceFiling::InstanceFiling(std::vector<std::size_t> starts, std::vector<std::uint32_t> indices)
    : starts_(std::move(starts)), indices_(std::move(indices))
{
    // Together these conditions keep every run inside indices_: starts 0, 2, 2, 3 over three
    // indices give runs of 2, 0 and 1. Emptiness is tested before front() and back(), which need
    // an element.
    const bool ordered = std::is_sorted(starts_.begin(), starts_.end());
    if (starts_.empty() || starts_.front() != 0 || !ordered || starts_.back() != indices_.size()) {
        fail("instances by name: runs that do not cover the filed instances");
    }
}

// Dividing max_id avoids the overflow that 4 * instance_count could cause. With 10 instances, 40
// passes (quotient 10, remainder 0) and 41 does not.
bool id_index_is_dense(std::uint64_t max_id, std::uint64_t instance_count) noexcept
{
    // Four slots per instance at most, and never more than 64,000,000 slots.
    const bool within_four = max_id / 4 < instance_count || (max_id / 4 == instance_count && max_id % 4 == 0);
    // Zero instances with max_id 0 would pass the ratio test, hence the separate check.
    return instance_count > 0 && within_four && max_id < kDenseLimit;
}

IdIndex build_id_index(std::span<const InstanceRecord> instances)
{
    std::uint64_t max_id = 0;
    for (const InstanceRecord& record : instances) max_id = std::max(max_id, record.id);
    const std::uint64_t count = instances.size();
    if (id_index_is_dense(max_id, count)) {
        DenseIdIndex dense;
        // One slot more than max_id, since numbering starts at slot 0; unused numbers keep
        // kNoInstance.
        dense.slots.resize(static_cast<std::size_t>(max_id) + 1, kNoInstance);
        // In file order, so a later instance of the same number overwrites.
        for (std::size_t i = 0; i < instances.size(); ++i) {
            dense.slots[static_cast<std::size_t>(instances[i].id)] = static_cast<std::uint32_t>(i);
        }
        return dense;
    }
    SparseIdIndex sparse{FlatIndexMap<std::uint64_t, WordHash>(instances.size())};
    // The map keeps the first value stored for a key: insert from the back so
    // that the last instance of a number wins.
    for (std::size_t i = instances.size(); i-- > 0;) sparse.map.insert(instances[i].id, static_cast<std::uint32_t>(i));
    return sparse;
}

// For a complex instance this is the name of its first part.
std::string_view instance_entity_name(InstanceRef ref) { return ref.model->entity_names.name(instance_record(ref).name); }

std::uint64_t instance_step_id(InstanceRef ref) { return instance_record(ref).id; }

bool instance_is_complex(InstanceRef ref) { return instance_record(ref).complex; }

std::string_view entity_name_of(const StepModel& model, std::uint32_t name_id) { return model.entity_names.name(name_id); }

std::string_view enum_name_of(const StepModel& model, std::uint32_t name_id) { return model.enum_names.name(name_id); }

std::string_view text_of(const StepModel& model, std::uint32_t start, std::uint32_t length)
{
    // Added in 64 bits, because a 32-bit sum could wrap and pass. An empty run starting exactly at
    // the arena's end is accepted.
    if (std::uint64_t{start} + length > model.text.size()) fail("step model: text run outside the text arena");
    return {model.text.data() + start, length};
}

}  // namespace morvalden
