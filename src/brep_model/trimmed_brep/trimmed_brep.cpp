/*
 * Resolves the record's indices to pointers into its own tables, and keeps its notes and known
 * curve parameters searchable. Two templates do the checking: one tests the range, the other adds
 * the absent index and the empty slot. The public look-ups just choose the table and the template
 * that suits its element type.
 */
#include "brep_model/trimmed_brep/trimmed_brep.h"

#include <algorithm>

#include "core/point_hash.h"

namespace morvalden {

void add_brep_note(TrimmedBrep& brep, std::string note)
{
    if (std::find(brep.notes.begin(), brep.notes.end(), note) != brep.notes.end()) return;
    brep.notes.push_back(std::move(note));
}

namespace {

template <class T>
const T* item_at(const std::vector<T>& items, std::uint64_t index) noexcept
{
    // Compared before the narrowing cast, so a huge index cannot wrap into range. With 3 items,
    // index 2 is the last accepted and 3 gives null.
    return index < items.size() ? &items[static_cast<std::size_t>(index)] : nullptr;
}

template <class T>
const T* slot_at(const std::vector<std::optional<T>>& slots, std::optional<std::uint64_t> index) noexcept
{
    if (!index) return nullptr;
    const std::optional<T>* slot = item_at(slots, *index);
    // The first star reaches the optional and the second its value, so the pointer leads into the
    // table itself and lasts until that table changes.
    return slot && slot->has_value() ? &**slot : nullptr;
}

}  // namespace

const Curve* brep_pcurve_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept
{
    return slot_at(brep.pcurves, index);
}

const Surface* brep_surface_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept
{
    return slot_at(brep.surfaces, index);
}

const Curve* brep_curve_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept
{
    return index ? item_at(brep.curves, *index) : nullptr;
}

const std::vector<Vec3>* brep_polyline_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept
{
    return index ? item_at(brep.polylines, *index) : nullptr;
}

const BrepCoedge* brep_coedge_at(const TrimmedBrep& brep, std::uint64_t index) noexcept
{
    return item_at(brep.coedges, index);
}

const BrepLoop* brep_loop_at(const TrimmedBrep& brep, std::uint64_t index) noexcept
{
    return item_at(brep.loops, index);
}

std::span<const CurvePointParameter> brep_curve_point_parameters(const TrimmedBrep& brep,
                                                                 std::optional<std::uint64_t> curve) noexcept
{
    // The lists may be fewer than the curves, so a valid curve index can still be beyond them and
    // gives an empty span.
    const std::vector<CurvePointParameter>* list = curve ? item_at(brep.curve_point_parameters, *curve) : nullptr;
    if (!list) return {};
    return *list;
}

std::optional<double> known_curve_parameter(std::span<const CurvePointParameter> known, Vec3 point) noexcept
{
    const PointKey key = point_key(point);
    for (const CurvePointParameter& k : known) {
        // The first match wins if a point is listed twice.
        if (point_key(k.point) == key) return k.t;
    }
    return std::nullopt;
}

}  // namespace morvalden
