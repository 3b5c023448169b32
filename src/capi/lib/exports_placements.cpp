// The flat list of placed geometry.

#include <cstring>

#include "capi/lib/boundary.h"

using namespace morvalden;

namespace {

// Gives the host the document's placements by position, from 0 up to the number
// morvalden_placement_count reports. The other exports go through this lookup, which returns null
// for a null document or a position past the end, and each then has its own substitute answer. The
// pointer is borrowed from the document.
const Placement* placement_at(const MorvaldenDocument* handle, std::uint32_t position) noexcept
{
    const Document* doc = document_of(handle);
    return doc && position < doc->placements.size() ? &doc->placements[position] : nullptr;
}

}  // namespace

extern "C" {

uint32_t morvalden_placement_count(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    if (!d) return 0;
    return d->placements.size() > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(d->placements.size());
}

uint32_t morvalden_placement_geometry(const MorvaldenDocument* doc, uint32_t position)
{
    const Placement* p = placement_at(doc, position);
    // The index is cut to 32 bits for the host; MORVALDEN_NO_NODE marks a position without a
    // placement.
    return p ? static_cast<std::uint32_t>(p->geometry) : MORVALDEN_NO_NODE;
}

uint32_t morvalden_placement_select(const MorvaldenDocument* doc, uint32_t position)
{
    const Placement* p = placement_at(doc, position);
    return p ? static_cast<std::uint32_t>(p->select) : MORVALDEN_NO_NODE;
}

void morvalden_placement_transform(const MorvaldenDocument* doc, uint32_t position, double* out)
{
    if (!out) return;
    const Placement* p = placement_at(doc, position);
    // A bad position writes a default-constructed Transform, so out gets all 16 values either way.
    const std::array<double, 16> m = transform_to_column_major(p ? p->transform : Transform{});
    std::memcpy(out, m.data(), sizeof(double) * 16);
}

}  // extern "C"
