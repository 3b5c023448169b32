#pragma once
// The instance store of one exchange file: every DATA instance and HEADER
// entity with all their values, in a few flat arenas, with an index from
// instance number to instance and from entity name to instances. The parser
// builds it in one pass, schema binding completes it once, and from then on it
// is read-only and may be read from many threads. The STEP and IFC readers
// share these types.
//
// Offsets and counts into the arenas are 32-bit: the text arena and the value
// arena each hold fewer than 2^32 entries and there are fewer than 0xFFFFFFFF
// instances; the parser refuses a file beyond that instead of wrapping.
//
// An index, id or run outside the store is a programming error: the
// operations throw InternalError, which the C boundary turns into an error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/pod_array.h"
#include "step_file/name_interner.h"
#include "step_file/step_value.h"

namespace morvalden {

struct InstanceRecord {
    std::uint64_t id = 0;     // the number written after #
    std::uint32_t start = 0;  // first value of its run
    std::uint32_t count = 0;  // parameters of a simple instance, parts of a complex one
    std::uint32_t name = 0;   // entity-name id; of the first part when complex
    bool complex = false;

    friend bool operator==(const InstanceRecord&, const InstanceRecord&) = default;
};

struct HeaderEntity {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    std::uint32_t name = 0;

    friend bool operator==(const HeaderEntity&, const HeaderEntity&) = default;
};

inline constexpr std::uint32_t kNoInstance = 0xFFFFFFFF;

// Slot n holds the index of the instance numbered n, or kNoInstance.
struct DenseIdIndex {
    RandomAccessPodArray<std::uint32_t> slots;
    friend bool operator==(const DenseIdIndex&, const DenseIdIndex&) = default;
};

struct SparseIdIndex {
    FlatIndexMap<std::uint64_t, WordHash> map;
};

using IdIndex = std::variant<DenseIdIndex, SparseIdIndex>;

// Dense when there is an instance, the largest number is at most four times
// the instance count and below 64,000,000; else Sparse. Of several instances
// with one number the last in the file is found.
IdIndex build_id_index(std::span<const InstanceRecord> instances);
bool id_index_is_dense(std::uint64_t max_id, std::uint64_t instance_count) noexcept;

// What the instance queries need of the bound compiled schema.
class BoundSchema {
public:
    virtual ~BoundSchema() = default;
    // The direct subtypes of `entity` (any ASCII case) in the first schema of
    // the bound set, in the schema's order; empty for an unknown entity.
    virtual std::vector<std::string> direct_subtypes(std::string_view entity) const = 0;
};

// Instance indices filed per entity-name id, ascending under each name, in one
// block with where each name's run starts: a list per name cost an allocation
// (and its free) for every name a file uses, which on a small file is a fair
// part of the parse.
class InstanceFiling {
public:
    InstanceFiling() = default;
    // `starts` holds one more entry than there are names, ascending from 0 up
    // to the size of `indices`; throws InternalError otherwise.
    InstanceFiling(std::vector<std::size_t> starts, std::vector<std::uint32_t> indices);

    // How many names have a run, empty or not.
    std::size_t size() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }
    // The run of `name`; throws InternalError for a name past size().
    std::span<const std::uint32_t> operator[](std::size_t name) const
    {
        check_index(name, size(), "instances by name");
        return std::span(indices_).subspan(starts_[name], starts_[name + 1] - starts_[name]);
    }

    friend bool operator==(const InstanceFiling&, const InstanceFiling&) = default;

private:
    std::vector<std::size_t> starts_;
    std::vector<std::uint32_t> indices_;
};

struct StepModel {
    NameInterner entity_names;  // upper-case; instances, complex parts, HEADER entities, typed parameters
    NameInterner enum_names;    // as written
    PodArray<char> text;        // decoded string and binary literals, back to back, UTF-8
    // The largest arena; the others stay in the heap up to 32 MiB, whose
    // blocks a repeated parse reuses, where fresh huge pages are found (and
    // compacted, on a busy host) again at every parse.
    ArenaPodArray<StepValue> values;
    PodArray<InstanceRecord> instances;  // DATA instances in file order; the position is the index
    std::vector<HeaderEntity> header;
    InstanceFiling instances_by_name;  // per entity-name id, ascending
    // Per entity-name id; an empty list means none. Filled by binding with
    // views of the lists the bound schema keeps, which `schema` keeps alive,
    // so that binding copies no names.
    std::vector<std::span<const std::string_view>> attribute_names;
    std::vector<std::span<const std::string_view>> part_attribute_names;
    std::optional<std::string> schema_name;
    std::optional<std::string> schema_substitute;
    std::optional<std::string> decoding_warning;
    IdIndex id_index;
    std::shared_ptr<const BoundSchema> schema;
};

// A model and an instance index, made only by the store's own lookups; valid
// while the model lives.
struct InstanceRef {
    const StepModel* model = nullptr;
    std::uint32_t index = 0;

    friend bool operator==(const InstanceRef&, const InstanceRef&) = default;
};

// The record of `ref`; throws InternalError for an index outside its model.
// Inline: every attribute read starts here.
inline const InstanceRecord& instance_record(InstanceRef ref)
{
    if (!ref.model) fail("step model: instance handle without a model");
    check_index(ref.index, ref.model->instances.size(), "step instance index");
    return ref.model->instances[ref.index];
}

std::string_view instance_entity_name(InstanceRef ref);
std::uint64_t instance_step_id(InstanceRef ref);
bool instance_is_complex(InstanceRef ref);
std::string_view entity_name_of(const StepModel& model, std::uint32_t name_id);
std::string_view enum_name_of(const StepModel& model, std::uint32_t name_id);
// Always whole characters: runs come from the parser, which stores whole texts.
std::string_view text_of(const StepModel& model, std::uint32_t start, std::uint32_t length);

}  // namespace morvalden
